#pragma once
// The monitor with its windows: QApplication, the application font, CSireloApp from
// InitInstance through the event loop to ExitInstance; the stored logs named by files open
// after the first capture window. Returns the process exit status.

#include <string>
#include <vector>

int RunWindowed(int argc, char** argv, const std::vector<std::string>& files = {});

// Sets the application font (Noto Sans CJK SC, for the Simplified Chinese glyph forms) and
// the Chinese texts of Qt's own dialogs. Needs a QApplication.
void SetUpApplicationLook();
