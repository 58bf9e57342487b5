#include "station/core/station_controller.h"

#include <exception>
#include <utility>

#include "station/core/feedback.h"
#include "station/core/trim.h"

namespace {
// How long Stop waits for the trace lines of the run to reach the channel.
constexpr int kStopFlushMs = 1000;
}  // namespace

TStationController::TStationController(TOptions options) : m_options(std::move(options)) {
    if (!m_options.traceSink) m_options.traceSink = &WriteToDebugChannel;
    if (!m_options.postLogin) {
        m_options.postLogin = [](const TLoginRequest& r) {
            return PostLogin(r.call, r.account, r.password);
        };
    }
    m_traces = std::make_unique<TTraceWriter>(m_options.traceSink);
    m_tracesBefore = InstallTraceWriter(m_traces.get());
    m_mailboxBefore = InstallMainMailbox(&m_mailbox);
    m_mailboxInstalled = true;
    m_mailbox.AttachToMainThread();
    m_session.AppPath = m_options.appPath;
    m_worker = std::make_unique<TExchangeWorker>();
}

TStationController::~TStationController() {
    StopParts();
    // The trace writer goes last (a member destroyed after this body): no thread of ours traces
    // any more, so it is taken out first and then drained and joined.
    InstallTraceWriter(m_tracesBefore);
    m_traces->Stop();
}

void TStationController::EnterStage(TStage stage) {
    if (m_stage == stage) return;
    m_stage = stage;
    emit StageChanged(stage);
}

void TStationController::SetLoginBusy(bool busy) {
    if (m_loginBusy == busy) return;
    m_loginBusy = busy;
    emit LoginBusyChanged(busy);
}

bool TStationController::RequestLogin(const QString& account, const QString& password,
                                      bool rememberPassword) {
    if (m_stage != TStage::Login || m_loginBusy) return false;
    const QString a = TrimControl(account);
    const QString p = TrimControl(password);
    if (a.isEmpty() || p.isEmpty()) {
        emit LoginTip(QStringLiteral("信息项不能为空！"));
        return false;
    }
    m_loginCancel = std::make_shared<std::atomic<bool>>(false);
    TLoginRequest request{CurrentCloudCall(m_loginCancel.get()), a, p};
    const std::uint64_t ticket = ++m_loginTicket;
    m_account = a;
    m_password = p;
    m_rememberPassword = rememberPassword;
    std::weak_ptr<int> alive = m_alive;
    const bool queued = m_worker->Run(
        [this, request, ticket, alive, cancel = m_loginCancel, post = m_options.postLogin] {
            TLoginOutcome outcome;
            try {
                outcome.reply = post(request);
            } catch (...) {
                outcome.failed = true;
            }
            MainMailbox().Post([this, alive, ticket, outcome] {
                if (!alive.expired()) FinishLogin(ticket, outcome);
            });
        });
    if (!queued) {
        emit LoginTip(QStringLiteral("通信异常,请反馈给客服-3！"));
        return false;
    }
    SetLoginBusy(true);
    return true;
}

void TStationController::CancelLogin() {
    if (!m_loginBusy) return;
    ++m_loginTicket;  // the outcome in flight no longer counts
    if (m_loginCancel) m_loginCancel->store(true);
    SetLoginBusy(false);
}

void TStationController::FinishLogin(std::uint64_t ticket, const TLoginOutcome& outcome) {
    if (ticket != m_loginTicket || m_stage != TStage::Login) return;
    SetLoginBusy(false);
    if (outcome.failed) {
        emit LoginTip(QStringLiteral("通信异常,请反馈给客服-3！"));
        return;
    }
    if (!outcome.reply) {
        emit LoginTip(QStringLiteral("服务器异常,请联系客服-2！"));
        return;
    }
    std::uint32_t code = 0;
    if (!TryGetUInt(*outcome.reply, QStringLiteral("code"), code)) {
        emit LoginTip(QStringLiteral("通信异常,请反馈给客服-1！"));
        return;
    }
    if (code == 0) {
        try {
            AcceptReply(outcome.reply, m_account, m_rememberPassword ? m_password : QString());
        } catch (const std::exception&) {
            emit LoginTip(QStringLiteral("通信异常,请反馈给客服-3！"));
        }
        return;
    }
    // A refusal: the service's own words, or at least that it refused (the window once
    // showed nothing at all for a refusal without text or with another code than 500).
    QString msg;
    if (TryGetStr(*outcome.reply, QStringLiteral("msg"), msg) && !msg.trimmed().isEmpty()) {
        // The tip shows one line of it; the trace keeps it whole.
        WriteTrace(QStringLiteral("登录被拒绝 (code %1): %2").arg(code).arg(msg));
        emit LoginTip(msg);
    } else
        emit LoginTip(QStringLiteral("登录被拒绝 (code %1)").arg(code));
}

void TStationController::AcceptReply(const std::shared_ptr<const TJsonDocument>& reply,
                                     const QString& account, const QString& password) {
    m_session.AcceptLogin();
    if (m_options.saveAccount) m_options.saveAccount(account, password);
    // An attempt that fails half-way keeps the list of the reply taken before.
    m_session.TakeAccount(reply);
    emit LoginTip(QStringLiteral("登陆成功！"));
    EnterStage(TStage::Binding);
}

void TStationController::Bind(int index) {
    if (m_stage != TStage::Binding) return;
    const TJsonValue* list = m_session.BulkList;
    if (list == nullptr || !list->IsArray() || index < 0 ||
        static_cast<rapidjson::SizeType>(index) >= list->Size())
        return;
    m_session.Bind((*list)[static_cast<rapidjson::SizeType>(index)]);
    SkipBinding();
}

void TStationController::SkipBinding() {
    if (m_stage != TStage::Binding) return;
    m_core = std::make_unique<TMainCore>(m_session, m_options.mainSeams);
    EnterStage(TStage::Running);
}

void TStationController::Stop(int status) {
    if (m_stage == TStage::Stopped) return;
    WriteTrace(QStringLiteral("程序结束"));
    StopParts();
    m_traces->Flush(kStopFlushMs);
    emit Finished(status);
}

void TStationController::StopParts() {
    CancelLogin();
    m_alive.reset();
    m_core.reset();  // previews, cameras, port, the core's worker
    m_worker->Stop();
    EnterStage(TStage::Stopped);
    // Nothing of ours posts any more; what still arrives goes to the mailbox found before.
    if (m_mailboxInstalled) InstallMainMailbox(m_mailboxBefore);
    m_mailboxInstalled = false;
}
