#pragma once
// The tests' view of window members that no part of the program needs.

#include <cstdint>

#include "monitor/ui/dlg_new.h"
#include "monitor/ui/main_frame.h"

class CMainFrameTestPeer {
public:
    // Pins whether a tray host is present instead of asking the session.
    static void SetTrayHost(CMainFrame& frame, TrayHost host) { frame.m_trayHost = host; }
};

class CDlgNewTestPeer {
public:
    // Selects the row of pid; false when it is not listed.
    static bool SelectPid(CDlgNew& dlg, std::uint32_t pid);
};
