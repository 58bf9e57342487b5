#pragma once
// The monitor with its windows: QApplication, the application font, CSireloApp from
// InitInstance through the event loop to ExitInstance. Returns the process exit status.

int RunWindowed(int argc, char** argv);

// Sets the application font (Noto Sans CJK SC, for the Simplified Chinese glyph forms) and
// the Chinese texts of Qt's own dialogs. Needs a QApplication.
void SetUpApplicationLook();
