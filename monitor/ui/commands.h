#pragma once
// Command identifiers of the monitor's menus and accelerators, kept as the data of every
// QAction, and the resource texts the shell shows. Commands are dispatched by CMainFrame to the
// active view, then the frame, then the application; a command nobody handles shows disabled.

namespace cmd {

// Application and frame.
constexpr int kFileNew = 57600;
constexpr int kFileOpen = 57601;
constexpr int kFileClose = 57602;
constexpr int kFileSave = 57603;
constexpr int kFileMruFirst = 57616;  // recent-file entries 57616 .. 57619
constexpr int kFileMruCount = 4;
constexpr int kAppAbout = 57664;
constexpr int kAppExit = 57665;

// Edit and pane accelerators that nothing handles.
constexpr int kEditCopy = 57634;
constexpr int kEditCut = 57635;
constexpr int kEditPaste = 57637;
constexpr int kEditUndo = 57643;
constexpr int kNextPane = 57680;
constexpr int kPrevPane = 57681;

// View menu.
constexpr int kViewToolbar = 59392;
constexpr int kViewStatusBar = 59393;
constexpr int kViewAutoArrange = 59397;
constexpr int kViewSmallIcon = 59408;
constexpr int kViewLargeIcon = 59409;
constexpr int kViewList = 59410;
constexpr int kViewDetails = 59411;
constexpr int kViewLineUp = 59412;
constexpr int kViewByName = 59413;

// Window menu.
constexpr int kWindowNew = 57648;
constexpr int kWindowArrange = 57649;
constexpr int kWindowCascade = 57650;
constexpr int kWindowTile = 57651;
// The numbered list of open capture windows at the end of the window menu.
constexpr int kWindowListFirst = 65280;
constexpr int kWindowListCount = 9;

// "操作" menu.
constexpr int kFilter = 32774;
constexpr int kHighlight = 32775;
constexpr int kAutoScroll = 32779;
constexpr int kShowRecord = 32780;
constexpr int kAutoClear = 32781;
constexpr int kClearAll = 32783;
constexpr int kSaveSettings = 32785;
constexpr int kAutoRun = 32787;
constexpr int kFind = 32790;

// Stored logs, saved rows and colour rules.
constexpr int kOpenLog = 32791;
constexpr int kSaveRowsAs = 32792;
constexpr int kHighlightRules = 32793;

// Status bar pane of the line count.
constexpr int kIndicatorLogCount = 59414;

}  // namespace cmd

// What an update handler reports about one command.
struct CmdUi {
    bool enabled = false;
    bool checked = false;
};

// One link of the command route. Both calls return true when this target handles the id.
class ICommandTarget {
public:
    virtual ~ICommandTarget() = default;
    virtual bool OnUpdateCommand(int id, CmdUi& ui) = 0;
    virtual bool OnCommand(int id) = 0;
};

namespace res {

// The product's display title (main frame caption after a blank, tray tip).
constexpr const char* kDisplayTitle = "Sirelo 调试信息监视器";
constexpr const char* kAppName = "Sirelo";                  // strings 128 and 57344
constexpr const char* kIdleText = "就绪";                   // string 57345
constexpr const char* kLogCountInitial = "当前日志总量:0";  // string 59414
constexpr const char* kLogCountFormat = "%1 条";
constexpr const char* kOnlyOneInstance = "只能运行一个实例";
constexpr const char* kInstanceMutex = "Sirelo_OSTREL";
constexpr const char* kProfileKey = "应用程序向导生成的本地应用程序";
constexpr const char* kAllTitle = "全部";
constexpr const char* kAllProcesses = "全部进程";

}  // namespace res
