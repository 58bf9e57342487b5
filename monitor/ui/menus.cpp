/*
 * Turns constant tables of MenuEntry into QMenu popups. Build walks an entry's items recursively
 * and makes separators, sub-popups, or actions that carry their command id as data. CommandId
 * reads that id back, and CommandActions collects every command action of a popup tree.
 * RefreshWindowList tags the items it adds with a dynamic property, so its next call removes
 * exactly those. The tables are function-local or namespace statics, shared by every menu built
 * from them.
 */
#include "monitor/ui/menus.h"

#include <QAction>
#include <QMenu>

#include <vector>

#include "monitor/ui/commands.h"

namespace {

// One entry: a command (id != 0), a separator (no text), or a popup (items).
struct MenuEntry {
    const char* text;
    int id;
    std::vector<MenuEntry> items;
};

// Build takes a null text as a separator.
const MenuEntry kSeparator{nullptr, 0, {}};

// These four ids get checkable actions; every other command is a plain item.
bool IsCheckable(int id) {
    return id == cmd::kAutoScroll || id == cmd::kShowRecord || id == cmd::kAutoRun ||
           id == cmd::kViewStatusBar;
}

QMenu* Build(const MenuEntry& popup, QWidget* parent) {
    auto* menu = new QMenu(QString::fromUtf8(popup.text), parent);
    for (const MenuEntry& e : popup.items) {
        if (!e.text) {
            menu->addSeparator();
        } else if (!e.items.empty()) {
            menu->addMenu(Build(e, menu));
        } else {
            QAction* a = menu->addAction(QString::fromUtf8(e.text));
            a->setData(e.id);
            a->setCheckable(IsCheckable(e.id));
        }
    }
    return menu;
}

const MenuEntry& OperationEntry() {
    // Shared by menu 129 and the context popup, so both offer the same items and ids.
    static const MenuEntry entry{"操作",
                                 0,
                                 {{"查找...\tCtrl+F", cmd::kFind, {}},
                                  kSeparator,
                                  {"自动滚动", cmd::kAutoScroll, {}},
                                  {"显示记录", cmd::kShowRecord, {}},
                                  {"清除全部", cmd::kClearAll, {}},
                                  kSeparator,
                                  {"高亮", cmd::kHighlight, {}},
                                  {"过滤", cmd::kFilter, {}},
                                  kSeparator,
                                  {"自动清除", cmd::kAutoClear, {}},
                                  kSeparator,
                                  {"存储设置", cmd::kSaveSettings, {}},
                                  kSeparator,
                                  {"开机启动", cmd::kAutoRun, {}}}};
    return entry;
}

const MenuEntry kHelp{"帮助(&H)", 0, {{"关于 Sirelo(&A)...", cmd::kAppAbout, {}}}};

}  // namespace

QList<QMenu*> BuildMenu128(QWidget* parent) {
    // Each file menu's "最近的文件" item carries kFileMruFirst and stands for the recent-file list that
    // the frame puts in its place. Menu 128 has 关闭 and the icon items; menu 129 has 另存为 and a
    // window menu instead.
    static const std::vector<MenuEntry> popups = {
        {"文件(&F)",
         0,
         {{"新建\tCtrl+N(&N)", cmd::kFileNew, {}},
          {"打开...\tCtrl+O(&O)", cmd::kFileOpen, {}},
          {"打开日志...", cmd::kOpenLog, {}},
          kSeparator,
          {"最近的文件", cmd::kFileMruFirst, {}},
          kSeparator,
          {"关闭(&C)", cmd::kFileClose, {}},
          {"退出(&X)", cmd::kAppExit, {}}}},
        {"视图(&V)",
         0,
         {{"工具栏(&T)", cmd::kViewToolbar, {}},
          {"状态栏(&S)", cmd::kViewStatusBar, {}},
          {"大图标(&G)", cmd::kViewLargeIcon, {}},
          {"小图标(&M)", cmd::kViewSmallIcon, {}},
          {"列表(&L)", cmd::kViewList, {}},
          {"详细信息(&D)", cmd::kViewDetails, {}},
          {"排列图标(&I)",
           0,
           {{"按名称(&N)", cmd::kViewByName, {}}, {"自动排列(&A)", cmd::kViewAutoArrange, {}}}},
          {"对齐图标(&E)", cmd::kViewLineUp, {}},
          kSeparator,
          {"高亮规则...", cmd::kHighlightRules, {}}}},
        kHelp};
    QList<QMenu*> menus;
    for (const MenuEntry& p : popups) menus.push_back(Build(p, parent));
    return menus;
}

QList<QMenu*> BuildMenu129(QWidget* parent) {
    static const std::vector<MenuEntry> popups = {{"文件(&F)",
                                                   0,
                                                   {{"新建\tCtrl+N(&N)", cmd::kFileNew, {}},
                                                    {"打开...\tCtrl+O(&O)", cmd::kFileOpen, {}},
                                                    {"打开日志...", cmd::kOpenLog, {}},
                                                    {"另存为...", cmd::kSaveRowsAs, {}},
                                                    kSeparator,
                                                    {"最近的文件", cmd::kFileMruFirst, {}},
                                                    kSeparator,
                                                    {"退出(&X)", cmd::kAppExit, {}}}},
                                                  {"视图(&V)",
                                                   0,
                                                   {{"工具栏(&T)", cmd::kViewToolbar, {}},
                                                    {"状态栏(&S)", cmd::kViewStatusBar, {}},
                                                    kSeparator,
                                                    {"高亮规则...", cmd::kHighlightRules, {}}}},
                                                  {"窗口(&W)",
                                                   0,
                                                   {{"新建窗口(&N)", cmd::kWindowNew, {}},
                                                    {"层叠(&C)", cmd::kWindowCascade, {}},
                                                    {"平铺(&T)", cmd::kWindowTile, {}},
                                                    {"排列图标(&A)", cmd::kWindowArrange, {}}}}};
    QList<QMenu*> menus;
    for (const MenuEntry& p : popups) menus.push_back(Build(p, parent));
    // Appended after the table's three popups, so 操作 is index 3 and 帮助 index 4 of menu 129.
    menus.push_back(Build(OperationEntry(), parent));
    menus.push_back(Build(kHelp, parent));
    return menus;
}

QMenu* BuildOperationPopup(QWidget* parent) {
    return Build(OperationEntry(), parent);
}

void RefreshWindowList(QMenu* windowMenu, const QStringList& titles) {
    // Tags the separator and items this function adds, so the next call removes only those and
    // keeps the fixed window commands.
    static const char* const kListProperty = "windowList";
    for (QAction* a : windowMenu->actions()) {
        if (a->property(kListProperty).toBool()) {
            windowMenu->removeAction(a);
            a->deleteLater();
        }
    }
    // With no windows the menu ends at its fixed items, with no trailing separator.
    if (titles.isEmpty()) return;
    windowMenu->addSeparator()->setProperty(kListProperty, true);
    // Adds at most kWindowListCount items. With titles a, b, c, the menu gains a separator, then
    // "&1 a", "&2 b" and "&3 c" with ids kWindowListFirst to kWindowListFirst + 2.
    for (int i = 0; i < titles.size() && i < cmd::kWindowListCount; ++i) {
        QAction* a =
            windowMenu->addAction(QStringLiteral("&%1 %2").arg(QString::number(i + 1), titles[i]));
        a->setData(cmd::kWindowListFirst + i);
        a->setCheckable(true);
        a->setProperty(kListProperty, true);
    }
}

int CommandId(const QAction* action) {
    // An action without data also gives 0, since an empty QVariant converts to 0.
    if (!action || action->isSeparator() || action->menu()) return 0;
    return action->data().toInt();
}

QList<QAction*> CommandActions(const QMenu* menu) {
    QList<QAction*> out;
    for (QAction* a : menu->actions()) {
        if (QMenu* sub = a->menu()) {
            // Recurses into sub-popups, so items such as 按名称 under 排列图标 are included.
            out += CommandActions(sub);
        } else if (CommandId(a) != 0) {
            out.push_back(a);
        }
    }
    return out;
}
