#pragma once
// CDlgNew: the process chooser of a new capture window. Lists "全部进程" and every running
// process ("#", "PID", "进程名"); OK, a double-click on the list, or the auto-confirm after ten
// ticks take the selected row. Row 0 or no selection mean all processes ("全部").
// UI thread only.

#include <QDialog>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class QTimer;
class QTreeWidget;

// One running process as the chooser lists it.
struct ProcessEntry {
    std::uint32_t pid = 0;
    std::string path;  // empty when unreadable; kept, not shown
    std::string name;  // file name; empty when unreadable (at most 255 bytes)
};

// Appends the running processes of this user (real user id); returns the number of entries
// afterwards.
std::size_t EnumProcessEntries(std::vector<ProcessEntry>& entries);

class CDlgNew : public QDialog {
    Q_OBJECT
public:
    static constexpr int kAutoConfirmTicks = 10;

    // tick: the interval of the auto-confirm timer (one second in the program).
    explicit CDlgNew(QWidget* parent = nullptr,
                     std::chrono::milliseconds tick = std::chrono::seconds(1));

    // Takes the first selected row into m_nPid and m_strName and closes with Accepted.
    void OnOK();

    int m_nPid = 0;
    std::string m_strName;
    QTreeWidget* m_listProcess;
    int m_nTick = 0;

private:
    void OnTimer();
    QTimer* m_timer;
};
