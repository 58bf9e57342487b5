/*
 * Speaks queued texts on one worker thread over libespeak-ng. The public calls change settings and
 * the queue under m_mutex. The worker sleeps until the first connect request, then connects once
 * to the per-process engine. After that it takes queued items one by one, synthesises each into
 * memory through OnSynth, and hands the samples to the installed output or plays them through
 * PulseAudio. m_pending counts texts queued or being spoken, and WaitUntilDone waits on it. Engine
 * calls hold EngineMutex, and m_mutex is only ever taken inside it, never the other way round.
 */
#include "station/core/speech.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

#include "station/core/feedback.h"

// Clamps to −10..10 and scales 175 by 3^(rate/10): rate −3 gives 175/1.39 ≈ 126, rate 10 gives 525
// and rate −10 gives 58.
int RateToWordsPerMinute(int rate) {
    if (rate < -10) rate = -10;
    if (rate > 10) rate = 10;
    return static_cast<int>(std::lround(175.0 * std::pow(3.0, rate / 10.0)));
}

int ChooseChineseVoice(const std::vector<TVoiceToken>& voices,
                       const std::function<void(const QString&)>& onDescription) {
    // Walks from the end, so only the voices visited before the match reach onDescription. An
    // empty list returns −1 without any call.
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
    // Appends this chunk to the vector given as user data to espeak_Synth; returning 0 lets
    // synthesis go on.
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
    // The static initialiser runs once even across threads, and a failed result is cached too, so
    // a missing engine is never retried. The callback is only installed after a successful start.
    static const int rate = [] {
        const int r =
            espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (r > 0) espeak_SetSynthCallback(&OnSynth);
        return r;
    }();
    return rate;
}

}  // namespace

TSpVoice::TSpVoice() {
    // Run waits for Prepare, Speak or GetVoices before it connects.
    m_thread = std::thread([this] { Run(); });
}

TSpVoice::~TSpVoice() {
    std::vector<Item> notStarted;
    {
        std::lock_guard lock(m_mutex);
        // Under the lock the stop flag is set, the queue is closed and texts not yet started are
        // taken out so they are never spoken. m_pending is zeroed so waiters are released.
        m_stop = true;
        m_queue.Close();
        m_queue.TakeAll(notStarted);
        m_pending = 0;
    }
    // Wakes Run even while it still waits for a connect request.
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
    // Blocks until Connect has set Ready or Missing.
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
    // While the engine is still Unknown, texts are accepted and wait for the connect.
    if (m_engine == Engine::Missing) return false;
    const auto pushed =
        m_queue.Push({text.toUtf8(), m_voice.name.toUtf8(), m_voice.identifier.toUtf8(),
                      RateToWordsPerMinute(m_rate), chooseChinese});
    // A closed queue adds nothing and returns false.
    if (pushed == decltype(m_queue)::Pushed::queued) ++m_pending;
    // droppedOldest: one in, one out, m_pending stays.
    m_cv.notify_all();  // the worker may still wait to connect
    return pushed != decltype(m_queue)::Pushed::closed;
}

void TSpVoice::Prepare() {
    std::lock_guard lock(m_mutex);
    m_connectWanted = true;
    m_cv.notify_all();
}

TSpeechState TSpVoice::State() const {
    std::lock_guard lock(m_mutex);
    return m_state;
}

void TSpVoice::SetState(TSpeechState state, const QString& why) {
    {
        std::lock_guard lock(m_mutex);
        // A repeated state is ignored, so each change to silent traces once. The callback runs
        // outside the lock.
        if (m_state == state) return;
        m_state = state;
    }
    if (state == TSpeechState::silent) WriteTrace(why);
    if (OnStateChanged) OnStateChanged(state);
}

bool TSpVoice::WaitUntilDone(int timeoutMs) {
    std::unique_lock lock(m_mutex);
    // When it times out, wait_for returns the predicate's value.
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [this] { return m_engine == Engine::Missing || m_pending == 0; });
}

std::uint64_t TSpVoice::Dropped() const {
    return m_queue.Counters().dropped;
}

QString TSpVoice::DroppedText(std::uint64_t n) {
    return QStringLiteral("语音播报排队已满,丢弃播报: %1").arg(n);
}

void TSpVoice::Run() {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [this] { return m_stop || m_connectWanted; });
    // A stop before any request means the engine is never touched.
    if (m_stop) return;
    lock.unlock();
    Connect();
    std::vector<Item> taken;
    while (m_queue.WaitTake(taken, 1)) {
        {
            std::lock_guard stopLock(m_mutex);
            // A stop is checked after each take; WaitTake returning false ends the loop.
            if (m_stop) break;  // taken after the stop: not spoken
        }
        const std::uint64_t dropped = m_queue.Counters().dropped;
        // Only the drops since the last report are named: a counter of 5 with 2 already reported
        // traces 3.
        if (dropped > m_reported) {
            WriteTrace(DroppedText(dropped - m_reported));
            m_reported = dropped;
        }
        SpeakItem(taken.front());
        taken.clear();
        std::lock_guard doneLock(m_mutex);
        // Guarded because the destructor or Connect may already have zeroed the count.
        if (m_pending > 0) --m_pending;
        m_cv.notify_all();
    }
}

void TSpVoice::Connect() {
    // EngineMutex is held for the whole connect, with m_mutex nested inside it.
    std::lock_guard engineLock(EngineMutex());
    const int rate = EngineSampleRate();
    std::vector<TVoiceToken> voices;
    if (rate > 0) {
        // The Chinese language family only, as the short list of a Chinese desktop: the walk
        // for the Mandarin voice then sees a handful of voices, not the whole list.
        espeak_VOICE family{};
        family.languages = "zh";
        const espeak_VOICE** list = espeak_ListVoices(&family);
        for (int i = 0; list && list[i]; ++i) {
            const espeak_VOICE* v = list[i];
            TVoiceToken t;
            t.name = QString::fromUtf8(v->name ? v->name : "");
            // languages: priority byte, then a zero-terminated name; the first one counts.
            t.language = v->languages ? QString::fromUtf8(v->languages + 1) : QString();
            t.identifier = QString::fromUtf8(v->identifier ? v->identifier : "");
            // For example "name (language)".
            t.description = t.name + QStringLiteral(" (") + t.language + QLatin1Char(')');
            voices.push_back(t);
        }
    }
    bool ownOutput = false;
    {
        std::lock_guard lock(m_mutex);
        m_sampleRate = rate;
        m_voices = std::move(voices);
        m_engine = rate > 0 ? Engine::Ready : Engine::Missing;
        // With no engine, every waiting text is discarded and m_pending is zeroed, which lets
        // WaitUntilDone return.
        if (m_engine == Engine::Missing) {
            std::vector<Item> unspoken;
            m_queue.TakeAll(unspoken);
            m_pending = 0;
        }
        ownOutput = static_cast<bool>(m_output);
        m_cv.notify_all();
    }
    if (rate <= 0) {
        SetState(TSpeechState::silent, QStringLiteral("语音引擎不可用,语音播报未播放"));
    } else if (!ownOutput) {
        // Whether the sound server takes a stream, before anything is to be said.
        PlayThroughPulse({}, rate);
    }
}

void TSpVoice::SpeakItem(const Item& queued) {
    // A copy, so the Chinese path can swap in the chosen voice's fields.
    Item item = queued;
    int sampleRate = 0;
    std::vector<TVoiceToken> voices;
    {
        std::lock_guard lock(m_mutex);
        if (m_engine != Engine::Ready) return;
        sampleRate = m_sampleRate;
        // The voices are copied so the choice and its trace lines run without the lock.
        if (item.chooseChinese) voices = m_voices;
    }
    if (item.chooseChinese) {
        const int chosen = ChooseChineseVoice(voices, [](const QString& d) { WriteTrace(d); });
        std::lock_guard lock(m_mutex);
        // The match becomes the current voice, so later plain Speak calls use it too. With no
        // match, the current voice is used.
        if (chosen >= 0) m_voice = voices[static_cast<size_t>(chosen)];
        item.voiceName = m_voice.name.toUtf8();
        item.voiceFile = m_voice.identifier.toUtf8();
    }
    std::unique_lock engineLock(EngineMutex());
    // The voice file is tried first, and the name only when the file fails. An empty file name
    // leaves the engine's previous voice in place.
    if (!item.voiceFile.isEmpty() &&
        espeak_ng_SetVoiceByFile(item.voiceFile.constData()) != ENS_OK && !item.voiceName.isEmpty())
        espeak_SetVoiceByName(item.voiceName.constData());
    espeak_SetParameter(espeakRATE, item.wordsPerMinute, 0);
    std::vector<std::int16_t> samples;
    // The length includes the terminating zero. Samples arrive in OnSynth through the user data
    // &samples.
    espeak_Synth(item.text.constData(), static_cast<size_t>(item.text.size()) + 1, 0, POS_CHARACTER,
                 0, espeakCHARS_UTF8, nullptr, &samples);
    engineLock.unlock();
    TAudioOutput output;
    {
        std::lock_guard lock(m_mutex);
        output = m_output;
    }
    // An installed output receives even empty samples and marks the state playable.
    if (output) {
        output(std::move(samples), sampleRate);
        SetState(TSpeechState::playable);
        return;
    }
    // Without an installed output, an empty result opens no stream.
    if (samples.empty()) return;
    PlayThroughPulse(samples, sampleRate);
}

void TSpVoice::PlayThroughPulse(const std::vector<std::int16_t>& samples, int sampleRate) {
    // Default output: the desktop's sound server through PulseAudio's simple API (PipeWire
    // serves it too). Played in slices of about 100 ms so that a stop is seen between them.
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = static_cast<std::uint32_t>(sampleRate);
    spec.channels = 1;
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "Vemora", PA_STREAM_PLAYBACK, nullptr, "speech",
                                      &spec, nullptr, nullptr, &error);
    if (stream == nullptr) {
        SetState(TSpeechState::silent, QStringLiteral("无音频输出,语音播报未播放: %1")
                                           .arg(QString::fromUtf8(pa_strerror(error))));
        return;
    }
    SetState(TSpeechState::playable);
    // A tenth of the rate: 22050 Hz gives 2205 samples, about 100 ms. Rates below 10 fall back to
    // one sample.
    const std::size_t slice = static_cast<std::size_t>(sampleRate / 10 > 0 ? sampleRate / 10 : 1);
    bool stopped = false;
    for (std::size_t at = 0; at < samples.size() && !stopped; at += slice) {
        const std::size_t n = std::min(slice, samples.size() - at);
        // A write error ends playback, and what was written is then drained.
        if (pa_simple_write(stream, samples.data() + at, n * sizeof(std::int16_t), &error) < 0)
            break;
        std::lock_guard lock(m_mutex);
        // The stop flag is read after each slice.
        stopped = m_stop;
    }
    // A stop discards buffered audio; otherwise drain waits until it has played.
    if (stopped)
        pa_simple_flush(stream, &error);
    else
        pa_simple_drain(stream, &error);
    pa_simple_free(stream);
}

void SpeakChinese(TSpVoice& voice, const QString& text) {
    // Exceptions from the calls below are caught here.
    try {
        voice.SetEventInterests(33790);
        // Rate −3 speaks at about 126 words per minute.
        voice.SetRate(-3);
        voice.SpeakChinese(text);
    } catch (...) {
        // Speech failures are swallowed: nothing is spoken and nothing reported.
    }
}
