#pragma once

class QApplication;
class QDate;

namespace tivra {

// Names the program, loads Qt's Italian translations and stands a close
// sans-serif font in for "MS Sans Serif" when it is missing.
void prepareApplication(QApplication &app);

// Opens the window on the book, on day when it is valid, or hands over to the
// window already open on the same book. Returns the exit code.
int runWindow(QApplication &app, const QDate &day);

} // namespace tivra
