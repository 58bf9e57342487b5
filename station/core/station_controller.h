#pragma once
// TStationController: the station without its windows. It owns the session, the main thread's
// mailbox, the trace writer, the exchange worker of the start-up and, once a weighbridge is
// bound, the main core (serial port, cameras, voice, weigh cycle). It leads the start-up as
// states: Login → Binding → Running, and Stopped at the end.
//
// The windows are views: they show what the controller reports through its signals and ask it
// to act through the requests below. Nothing here waits: the login exchange runs on the
// worker with a request that carries its values (address, time-outs, account, password) and
// its outcome comes back through the mailbox.
//
// Threads: main thread only (QCoreApplication alive). Signals are emitted on the main thread.
//
// Stop order (Stop, and the destructor): the login exchange in flight is cancelled; the core
// stops (serial port closed, its exchange cancelled and its worker joined, previews stopped,
// cameras logged out); the start-up worker is joined; the stage becomes Stopped; the mailbox is
// taken out. Stop then waits up to 1 s for the trace lines to reach the channel; the destructor
// last stops the trace writer (it passes on what waits, at most its drain time, and is joined).

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "station/core/cloud.h"
#include "station/core/exchange_worker.h"
#include "station/core/mailbox.h"
#include "station/core/main_core.h"
#include "station/core/session.h"
#include "station/core/trace_writer.h"

// The login exchange as the worker runs it: everything by value.
struct TLoginRequest {
    TCloudCall call;
    QString account;
    QString password;
};

class TStationController : public QObject {
    Q_OBJECT

public:
    enum class TStage { Login, Binding, Running, Stopped };

    struct TOptions {
        QString appPath;  // application directory ending in "/"
        TMainSeams mainSeams;
        // The login exchange (worker thread); raises when the exchange fails. Default PostLogin.
        std::function<std::shared_ptr<TJsonDocument>(const TLoginRequest&)> postLogin;
        // Remembers an accepted account (main thread); raises when it cannot. Default: nothing.
        std::function<void(const QString& account, const QString& password)> saveAccount;
        // Sink of the trace writer (writer thread). Default: the debug channel.
        TTraceWriter::TSink traceSink;
    };

    explicit TStationController(TOptions options = {});
    ~TStationController() override;
    TStationController(const TStationController&) = delete;
    TStationController& operator=(const TStationController&) = delete;

    TStationSession& Session() { return m_session; }
    TStage Stage() const { return m_stage; }
    bool LoginBusy() const { return m_loginBusy; }
    // The main core while Running, else null.
    TMainCore* Core() { return m_core.get(); }
    TTraceWriter& Traces() { return *m_traces; }

    // ---- requests (main thread) ------------------------------------------------------------
    // Starts a login exchange with the trimmed fields. False (nothing sent) when not at the
    // login, when one is in flight, or when a field is empty (tip "信息项不能为空！"). After a
    // successful login the account is remembered, and its password only with rememberPassword.
    bool RequestLogin(const QString& account, const QString& password,
                      bool rememberPassword = true);
    // The login window went away: the exchange in flight is cancelled and its outcome dropped.
    void CancelLogin();
    // Binds the station to entry index of BulkList (raises as TStationSession::Bind does) and
    // goes on to Running.
    void Bind(int index);
    // Goes on to Running without a binding (the binding window closed otherwise).
    void SkipBinding();
    // Ends the station: stops everything in the stop order and reports Finished(status).
    // Idempotent.
    void Stop(int status = 0);

signals:
    void StageChanged(TStationController::TStage stage);
    void LoginBusyChanged(bool busy);
    // A text for the login window's tip line.
    void LoginTip(const QString& text);
    // The station stopped; the application's loop may end with status.
    void Finished(int status);

private:
    struct TLoginOutcome {
        std::shared_ptr<const TJsonDocument> reply;
        bool failed = false;  // the exchange itself failed (no connection, time-out, status)
    };
    void FinishLogin(std::uint64_t ticket, const TLoginOutcome& outcome);
    void AcceptReply(const std::shared_ptr<const TJsonDocument>& reply, const QString& account,
                     const QString& password);
    void SetLoginBusy(bool busy);
    void EnterStage(TStage stage);
    void StopParts();

    TOptions m_options;
    TTraceWriter* m_tracesBefore = nullptr;  // put back when this one goes
    TMainMailbox* m_mailboxBefore = nullptr;
    bool m_mailboxInstalled = false;
    // Declared first, destroyed last: every part below may trace until it is gone.
    std::unique_ptr<TTraceWriter> m_traces;
    TMainMailbox m_mailbox;
    TStationSession m_session;
    TStage m_stage = TStage::Login;
    bool m_loginBusy = false;
    std::uint64_t m_loginTicket = 0;
    QString m_account, m_password;                            // of the login in flight
    bool m_rememberPassword = true;                           // of the login in flight
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);  // outcomes check it
    std::shared_ptr<std::atomic<bool>> m_loginCancel;         // of the login in flight
    std::unique_ptr<TMainCore> m_core;
    std::unique_ptr<TExchangeWorker> m_worker;
};
