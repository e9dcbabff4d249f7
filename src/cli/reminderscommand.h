#pragma once

namespace tivra {

struct CommandEnvironment;
struct CommandLine;

// tivra --avvisi: one desktop notification with what is due from the day
// after the last notice through today + days; the lines on out when no
// notification service answers.
int runReminders(const CommandLine &line, const CommandEnvironment &environment);

} // namespace tivra
