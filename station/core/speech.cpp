#include "station/core/speech.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

#include "station/core/feedback.h"

extern char** environ;

int RateToWordsPerMinute(int rate) {
    if (rate < -10) rate = -10;
    if (rate > 10) rate = 10;
    return static_cast<int>(std::lround(175.0 * std::pow(3.0, rate / 10.0)));
}

int ChooseChineseVoice(const std::vector<TVoiceToken>& voices,
                       const std::function<void(const QString&)>& onDescription) {
    for (int i = static_cast<int>(voices.size()) - 1; i >= 0; --i) {
        const TVoiceToken& v = voices[static_cast<size_t>(i)];
        if (onDescription) onDescription(v.description);
        if (v.description.contains(QLatin1String("Huihui")) ||
            v.description.contains(QLatin1String("Microsoft Simplified Chinese")) ||
            v.language.compare(QLatin1String("cmn-latn-pinyin"), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

namespace {

// Collects the samples of one synthesis; passed as the user data of espeak_Synth.
int OnSynth(short* wav, int count, espeak_EVENT* events) {
    if (wav && count > 0 && events && events->user_data) {
        auto* out = static_cast<std::vector<std::int16_t>*>(events->user_data);
        out->insert(out->end(), wav, wav + count);
    }
    return 0;
}

// The engine is one per process: initialised once, by the first voice object that connects,
// and kept until the process ends (it cannot be started again after a shutdown). Every engine
// call holds this mutex.
std::mutex& EngineMutex() {
    static std::mutex m;
    return m;
}

// Sample rate of the engine, or -1 when it is not available. Call with EngineMutex held.
int EngineSampleRate() {
    static const int rate = [] {
        const int r =
            espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (r > 0) espeak_SetSynthCallback(&OnSynth);
        return r;
    }();
    return rate;
}

std::string FindOnPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

}  // namespace

TSpVoice::TSpVoice() {
    m_thread = std::thread([this] { Run(); });
}

TSpVoice::~TSpVoice() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_queue.clear();
        if (m_playerPid > 0) ::kill(m_playerPid, SIGTERM);  // our own child
    }
    m_cv.notify_all();
    m_thread.join();
}

void TSpVoice::SetAudioOutput(TAudioOutput output) {
    std::lock_guard lock(m_mutex);
    m_output = std::move(output);
}

std::vector<TVoiceToken> TSpVoice::GetVoices() {
    std::unique_lock lock(m_mutex);
    m_connectWanted = true;
    m_cv.notify_all();
    m_cv.wait(lock, [this] { return m_engine != Engine::Unknown; });
    return m_voices;
}

void TSpVoice::SetVoice(const TVoiceToken& voice) {
    std::lock_guard lock(m_mutex);
    m_voice = voice;
}

TVoiceToken TSpVoice::Voice() const {
    std::lock_guard lock(m_mutex);
    return m_voice;
}

void TSpVoice::SetRate(int rate) {
    std::lock_guard lock(m_mutex);
    m_rate = rate < -10 ? -10 : (rate > 10 ? 10 : rate);
}

int TSpVoice::Rate() const {
    std::lock_guard lock(m_mutex);
    return m_rate;
}

bool TSpVoice::Speak(const QString& text) {
    return Queue(text, false);
}

bool TSpVoice::SpeakChinese(const QString& text) {
    return Queue(text, true);
}

bool TSpVoice::Queue(const QString& text, bool chooseChinese) {
    std::lock_guard lock(m_mutex);
    m_connectWanted = true;
    if (m_engine == Engine::Missing) return false;
    m_queue.push_back({text.toUtf8(), m_voice.name.toUtf8(), m_voice.identifier.toUtf8(),
                       RateToWordsPerMinute(m_rate), chooseChinese});
    m_cv.notify_all();
    return true;
}

bool TSpVoice::WaitUntilDone(int timeoutMs) {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        return m_engine == Engine::Missing || (m_queue.empty() && !m_busy);
    });
}

void TSpVoice::Run() {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [this] { return m_stop || m_connectWanted; });
    if (m_stop) return;
    lock.unlock();
    Connect();
    lock.lock();
    for (;;) {
        m_cv.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop) break;
        const Item item = m_queue.front();
        m_queue.pop_front();
        m_busy = true;
        lock.unlock();
        SpeakItem(item);
        lock.lock();
        m_busy = false;
        m_cv.notify_all();
    }
}

void TSpVoice::Connect() {
    std::lock_guard engineLock(EngineMutex());
    const int rate = EngineSampleRate();
    std::vector<TVoiceToken> voices;
    if (rate > 0) {
        const espeak_VOICE** list = espeak_ListVoices(nullptr);
        for (int i = 0; list && list[i]; ++i) {
            const espeak_VOICE* v = list[i];
            TVoiceToken t;
            t.name = QString::fromUtf8(v->name ? v->name : "");
            // languages: priority byte, then a zero-terminated name; the first one counts.
            t.language = v->languages ? QString::fromUtf8(v->languages + 1) : QString();
            t.identifier = QString::fromUtf8(v->identifier ? v->identifier : "");
            t.description = t.name + QStringLiteral(" (") + t.language + QLatin1Char(')');
            voices.push_back(t);
        }
    }
    std::lock_guard lock(m_mutex);
    m_sampleRate = rate;
    m_voices = std::move(voices);
    m_engine = rate > 0 ? Engine::Ready : Engine::Missing;
    if (m_engine == Engine::Missing) m_queue.clear();
    m_cv.notify_all();
}

void TSpVoice::SpeakItem(const Item& queued) {
    Item item = queued;
    int sampleRate = 0;
    std::vector<TVoiceToken> voices;
    {
        std::lock_guard lock(m_mutex);
        if (m_engine != Engine::Ready) return;
        sampleRate = m_sampleRate;
        if (item.chooseChinese) voices = m_voices;
    }
    if (item.chooseChinese) {
        const int chosen = ChooseChineseVoice(voices, [](const QString& d) { WriteTrace(d); });
        std::lock_guard lock(m_mutex);
        if (chosen >= 0) m_voice = voices[static_cast<size_t>(chosen)];
        item.voiceName = m_voice.name.toUtf8();
        item.voiceFile = m_voice.identifier.toUtf8();
    }
    std::unique_lock engineLock(EngineMutex());
    if (!item.voiceFile.isEmpty() &&
        espeak_ng_SetVoiceByFile(item.voiceFile.constData()) != ENS_OK && !item.voiceName.isEmpty())
        espeak_SetVoiceByName(item.voiceName.constData());
    espeak_SetParameter(espeakRATE, item.wordsPerMinute, 0);
    std::vector<std::int16_t> samples;
    espeak_Synth(item.text.constData(), static_cast<size_t>(item.text.size()) + 1, 0, POS_CHARACTER,
                 0, espeakCHARS_UTF8, nullptr, &samples);
    engineLock.unlock();
    TAudioOutput output;
    {
        std::lock_guard lock(m_mutex);
        output = m_output;
    }
    if (output) {
        output(std::move(samples), sampleRate);
        return;
    }
    if (samples.empty()) return;
    // Default output: a player reading raw samples from a socket (no SIGPIPE when it quits).
    std::string player = FindOnPath("aplay");
    std::vector<std::string> args;
    const std::string rate = std::to_string(sampleRate);
    if (!player.empty()) {
        args = {player, "-q", "-t", "raw", "-f", "S16_LE", "-c", "1", "-r", rate, "-"};
    } else if (!(player = FindOnPath("paplay")).empty()) {
        args = {player, "--raw", "--format=s16le", "--channels=1", "--rate=" + rate};
    } else {
        return;
    }
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sv[1], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    std::unique_lock lock(m_mutex);
    const bool started =
        !m_stop && posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    if (started) m_playerPid = pid;
    lock.unlock();
    posix_spawn_file_actions_destroy(&actions);
    ::close(sv[1]);
    if (started) {
        const char* p = reinterpret_cast<const char*>(samples.data());
        size_t left = samples.size() * sizeof(std::int16_t);
        while (left > 0) {
            const ssize_t n = ::send(sv[0], p, left, MSG_NOSIGNAL);
            if (n <= 0) break;
            p += n;
            left -= static_cast<size_t>(n);
        }
    }
    ::close(sv[0]);
    if (started) {
        // Wait without reaping, forget the pid, then reap: the destructor never signals a
        // process id that has been given to someone else.
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 &&
               errno == EINTR) {
        }
        lock.lock();
        m_playerPid = -1;
        lock.unlock();
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
}

void SpeakChinese(TSpVoice& voice, const QString& text) {
    try {
        voice.SetEventInterests(33790);
        voice.SetRate(-3);
        voice.SpeakChinese(text);
    } catch (...) {
        // Speech failures are swallowed: nothing is spoken and nothing reported.
    }
}
