#pragma once

class QApplication;

namespace tivra {

// Names the program, loads Qt's Italian translations and stands a close
// sans-serif font in for "MS Sans Serif" when it is missing.
void prepareApplication(QApplication &app);

} // namespace tivra
