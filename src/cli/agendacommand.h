#pragma once

namespace tivra {

struct CommandEnvironment;
struct CommandLine;

// tivra --agenda: the occurrences from today through today + days on out,
// one per line; one line saying so when nothing is due.
int runAgenda(const CommandLine &line, const CommandEnvironment &environment);

} // namespace tivra
