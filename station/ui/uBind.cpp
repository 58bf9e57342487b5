/*
 * Runs the weighbridge binding dialog from the session's BulkList. FormCreate fills the combo box
 * with the entries that carry all five text fields, keeps in m_rows the list index of each row,
 * and reports the rest in the trace and a warning box. Picking a row fills the detail fields from
 * its entry; the bind button asks for confirmation and, on Ok, hands the controller the entry's
 * list index, not the row. The connected handlers and FormCreate all run through RunHandler. Esc
 * and the window manager's close leave the dialog open, and its glyph button ends the process.
 */
#include "station/ui/uBind.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "station/core/feedback.h"
#include "station/core/station_controller.h"
#include "station/ui/app.h"
#include "station/ui/bind_layout.h"
#include "station/ui/widgets.h"

// index is a BulkList position as kept in m_rows, not a combo row, and BulkList must be a non-null
// array here.
const TJsonValue& TfBind::Entry(int index) const {
    return (*m_controller.Session().BulkList)[static_cast<rapidjson::SizeType>(index)];
}

TfBind::TfBind(TStationController& controller, QWidget* parent)
    : QDialog(parent), m_controller(controller) {
    setObjectName(QStringLiteral("fBind"));
    setWindowFlag(Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("请绑定需要连接的地磅"));
    setFixedSize(417, 171);
    BuildBindLayout(*this);
    // activated fires on the user's pick only, so index changes made by code in FormCreate do not
    // refill the details.
    connect(cbbDiBangList, &QComboBox::activated, this,
            [this] { RunHandler([this] { cbbDiBangListChange(); }); });
    connect(Button1, &QPushButton::clicked, this,
            [this] { RunHandler([this] { Button1Click(); }); });
    connect(scGPGlyphButton2, &QAbstractButton::clicked, this,
            [this] { RunHandler([this] { scGPGlyphButton2Click(); }); });
    // The list is filled once, at construction, from the session as it is at that moment.
    RunHandler([this] { FormCreate(); });
}

void TfBind::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CentreOnScreen(*this);
}

namespace {

const QString kEntryFields[] = {QStringLiteral("username"), QStringLiteral("bulkName"),
                                QStringLiteral("meterType"), QStringLiteral("cameraType"),
                                QStringLiteral("bulkId")};

// Why an entry of the list cannot be bound (empty when it can): every field the binding copies
// must be there and read as text.
QString EntryProblem(const TJsonValue& entry) {
    // The fields are checked in kEntryFields order and the first failure is reported. For example,
    // an entry lacking both meterType and bulkId is reported as missing meterType. GetJsonStr is
    // called only to see whether it throws.
    if (!entry.IsObject()) return QStringLiteral("不是对象");
    for (const QString& field : kEntryFields) {
        if (!FindJsonPath(entry, field)) return QStringLiteral("缺少 %1").arg(field);
        try {
            GetJsonStr(entry, field);
        } catch (const EJsonError&) {
            return QStringLiteral("%1 不是文本").arg(field);
        }
    }
    return {};
}

}  // namespace

void TfBind::FormCreate() {
    cbbDiBangList->clear();
    m_rows.clear();
    // Whatever happens below, no position is picked when the window opens.
    struct TNoPick {
        QComboBox* list;
        // Adding the first item makes the combo box select it, so without this reset row 0 would
        // show as picked; the destructor runs on the early returns too.
        ~TNoPick() { list->setCurrentIndex(-1); }
    } noPick{cbbDiBangList};
    const TJsonValue* BulkList = m_controller.Session().BulkList;
    // With no list, or one that is not an array, the box stays empty and nothing is reported.
    if (!BulkList || !BulkList->IsArray()) return;
    // An entry that cannot be bound is left out and said; the others stay pickable.
    QStringList problems;
    // left counts every skipped entry, while problems names at most kNamed of them.
    int left = 0;
    for (rapidjson::SizeType i = 0; i < BulkList->Size(); ++i) {
        const TJsonValue& entry = (*BulkList)[i];
        if (const QString why = EntryProblem(entry); !why.isEmpty()) {
            constexpr int kNamed = 5;  // the count says how many more
            // With 7 bad entries, the first 5 are named by their 1-based position. The "…" added
            // below marks the other 2, because left (7) exceeds problems.size() (5).
            if (left++ < kNamed) problems << QStringLiteral("第%1个: %2").arg(i + 1).arg(why);
            continue;
        }
        const QString name = GetJsonStr(entry, QStringLiteral("bulkName"));
        // m_rows maps combo row to list index; for example, with entry 0 skipped, row 0 holds
        // index 1.
        m_rows.push_back(static_cast<int>(i));
        cbbDiBangList->addItem(name);
        // The entry named like the bound weighbridge fills the details, and with duplicate names
        // the last one wins. The pick itself is still cleared on return.
        if (name == m_controller.Session().DiBangInfo.bulkName)
            FillDetails(cbbDiBangList->count() - 1);
    }
    if (left == 0) return;
    if (left > problems.size()) problems << QStringLiteral("…");
    WriteTrace(QStringLiteral("地磅列表: %1 个地磅信息不完整, 未列出 (%2)")
                   .arg(left)
                   .arg(problems.join(QStringLiteral("; "))));
    const QString text = QStringLiteral("%1 个地磅信息不完整, 未列出:\n%2")
                             .arg(left)
                             .arg(problems.join(QLatin1Char('\n')));
    // Opened from the event loop, over the window once it shows.
    QMetaObject::invokeMethod(
        this,
        [this, text] { OpenStationMessageBox(this, text, QMessageBox::Warning, QMessageBox::Ok); },
        Qt::QueuedConnection);
}

void TfBind::FillDetails(int row) {
    // row must be a valid combo row, which m_rows turns into the list index.
    const TJsonValue& entry = Entry(m_rows[static_cast<std::size_t>(row)]);
    edtDiBangName->setText(GetJsonStr(entry, QStringLiteral("bulkName")));
    edtDiBangSn->setText(GetJsonStr(entry, QStringLiteral("bulkId")));
    edtCamModel->setText(GetJsonStr(entry, QStringLiteral("cameraType")));
    edtYiBiaoModel->setText(GetJsonStr(entry, QStringLiteral("meterType")));
}

void TfBind::cbbDiBangListChange() {
    const int row = cbbDiBangList->currentIndex();
    // A row of -1, as after FormCreate, leaves the details as they are.
    if (row >= 0) FillDetails(row);
}

void TfBind::Button1Click() {
    const int row = cbbDiBangList->currentIndex();
    if (row < 0) {
        OpenStationMessageBox(this, QStringLiteral("请选择一个地磅"), QMessageBox::Information,
                              QMessageBox::Ok);
        return;
    }
    // The list index is captured now, so the answer binds the entry that was asked about even if
    // the pick changes while the box is open.
    const int index = m_rows[static_cast<std::size_t>(row)];
    const QString question =
        QStringLiteral("确定要绑定【") + cbbDiBangList->currentText() + QStringLiteral("】吗？");
    OpenStationMessageBox(this, question, QMessageBox::Information,
                          QMessageBox::Ok | QMessageBox::Cancel,
                          [this, index](QMessageBox::StandardButton button) {
                              // Any answer but Ok binds nothing and leaves the dialog open.
                              if (button == QMessageBox::Ok) m_controller.Bind(index);
                          });
}

// Overriding without calling QDialog::reject keeps the dialog open.
void TfBind::reject() {
    // Esc and the window manager's close end here; a station bound to nothing never weighs.
}

// The glyph button ends the process at once instead of closing the dialog.
void TfBind::scGPGlyphButton2Click() {
    EndProcessNow();
}
