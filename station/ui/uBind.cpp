#include "station/ui/uBind.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "station/core/station_controller.h"
#include "station/ui/app.h"
#include "station/ui/bind_layout.h"
#include "station/ui/widgets.h"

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
    connect(cbbDiBangList, &QComboBox::activated, this,
            [this] { RunHandler([this] { cbbDiBangListChange(); }); });
    connect(Button1, &QPushButton::clicked, this,
            [this] { RunHandler([this] { Button1Click(); }); });
    connect(scGPGlyphButton2, &QAbstractButton::clicked, this,
            [this] { RunHandler([this] { scGPGlyphButton2Click(); }); });
    RunHandler([this] { FormCreate(); });
}

void TfBind::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CentreOnScreen(*this);
}

void TfBind::FormCreate() {
    cbbDiBangList->clear();
    // Whatever happens below, no position is picked when the window opens.
    struct TNoPick {
        QComboBox* list;
        ~TNoPick() { list->setCurrentIndex(-1); }
    } noPick{cbbDiBangList};
    const TJsonValue* BulkList = m_controller.Session().BulkList;
    if (!BulkList || !BulkList->IsArray()) return;
    for (rapidjson::SizeType i = 0; i < BulkList->Size(); ++i) {
        const QString name = GetJsonStr(Entry(static_cast<int>(i)), QStringLiteral("bulkName"));
        cbbDiBangList->addItem(name);
        if (name == m_controller.Session().DiBangInfo.bulkName) FillDetails(static_cast<int>(i));
    }
}

void TfBind::FillDetails(int index) {
    const TJsonValue& entry = Entry(index);
    edtDiBangName->setText(GetJsonStr(entry, QStringLiteral("bulkName")));
    edtDiBangSn->setText(GetJsonStr(entry, QStringLiteral("bulkId")));
    edtCamModel->setText(GetJsonStr(entry, QStringLiteral("cameraType")));
    edtYiBiaoModel->setText(GetJsonStr(entry, QStringLiteral("meterType")));
}

void TfBind::cbbDiBangListChange() {
    const int index = cbbDiBangList->currentIndex();
    if (index >= 0) FillDetails(index);
}

void TfBind::Button1Click() {
    const int index = cbbDiBangList->currentIndex();
    if (index < 0) {
        OpenStationMessageBox(this, QStringLiteral("请选择一个地磅"), QMessageBox::Information,
                              QMessageBox::Ok);
        return;
    }
    const QString question =
        QStringLiteral("确定要绑定【") + cbbDiBangList->currentText() + QStringLiteral("】吗？");
    OpenStationMessageBox(this, question, QMessageBox::Information,
                          QMessageBox::Ok | QMessageBox::Cancel,
                          [this, index](QMessageBox::StandardButton button) {
                              if (button == QMessageBox::Ok) m_controller.Bind(index);
                          });
}

void TfBind::reject() {
    // Esc and the window manager's close end here; a station bound to nothing never weighs.
}

void TfBind::scGPGlyphButton2Click() {
    EndProcessNow();
}
