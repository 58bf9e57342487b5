#pragma once
// TSpVoice: the station's voice object over libespeak-ng. Voice list with descriptions, voice
// choice, rate, and asynchronous queued speaking.
//
// Threads: the public operations are for the owning (main) thread; the settings they share
// with the worker are kept under the object's lock. One worker thread, owned
// by the object and joined by its destructor, runs the engine: it connects on first use,
// synthesises each queued text in order and hands the samples to the audio output, which by
// default plays them through the desktop's sound server (PulseAudio's simple API, served by
// PipeWire too); with no audio output the samples are dropped. Nothing here ever blocks the
// caller on synthesis or playback; the destructor cuts a playback short (within about 100 ms).
//
// Whether speech can play (State): unknown until the engine connected; then silent when there
// is no engine or the sound server cannot be reached (checked when the engine connects and at
// every playback), playable once a text played or the sound server took a stream. Each change
// to silent writes one trace line saying why; OnStateChanged runs on the worker thread with
// every change.

#include <QString>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/bounded_queue.h"

struct TVoiceToken {
    QString name;         // engine voice name
    QString language;     // e.g. "cmn-latn-pinyin"
    QString identifier;   // engine voice file, e.g. "sit/cmn-Latn-pinyin"
    QString description;  // name and language, as shown to people
};

// Receives one synthesised text: 16-bit mono samples at sampleRate. Runs on the worker.
using TAudioOutput = std::function<void(std::vector<std::int16_t> samples, int sampleRate)>;

// Rate on the −10..10 scale (10 = three times the normal speed, −10 = a third of it) in
// words per minute, the normal speed being 175.
int RateToWordsPerMinute(int rate);

// The voice that speaks Chinese: walks the list from the last voice to the first, passes each
// description to onDescription, and stops at the first voice whose description contains
// "Huihui" or "Microsoft Simplified Chinese" (case-sensitive) or whose language is
// "cmn-latn-pinyin" (the Mandarin voice that reads Latin as Pinyin; plain "cmn" reads tone
// numbers in English and never matches). -1 when none matches.
int ChooseChineseVoice(const std::vector<TVoiceToken>& voices,
                       const std::function<void(const QString&)>& onDescription);

enum class TSpeechState { unknown, playable, silent };

class TSpVoice {
public:
    // Texts waiting behind the one being spoken. An announcement that finds the queue full
    // drops the oldest waiting one (stale by then); the drops are counted, and once the worker
    // speaks again one trace line names how many were dropped.
    static constexpr std::size_t kMaxQueued = 8;

    TSpVoice();
    ~TSpVoice();
    TSpVoice(const TSpVoice&) = delete;
    TSpVoice& operator=(const TSpVoice&) = delete;

    // Replaces the audio output (tests and benchmarks synthesise to memory) from the next
    // text on.
    void SetAudioOutput(TAudioOutput output);

    void SetEventInterests(std::uint32_t interests) {
        std::lock_guard lock(m_mutex);
        m_eventInterests = interests;
    }
    // The installed voices of the Chinese language family ("zh": Mandarin, Cantonese and the
    // like); connects to the engine on first use (waits for it once). Empty when no engine is
    // available.
    std::vector<TVoiceToken> GetVoices();
    void SetVoice(const TVoiceToken& voice);
    TVoiceToken Voice() const;
    void SetRate(int rate);
    int Rate() const;

    // Queues text behind speech still in progress and returns at once (dropping the oldest
    // waiting text when kMaxQueued wait). False when the engine is not available.
    bool Speak(const QString& text);
    // The same, with the Chinese voice chosen first on the worker (ChooseChineseVoice, each
    // description traced; with no match the current voice stays).
    bool SpeakChinese(const QString& text);

    // Waits until every queued text has been handed to the audio output; false on time-out.
    bool WaitUntilDone(int timeoutMs);
    // Texts dropped as the oldest of a full queue since the start.
    std::uint64_t Dropped() const;

    // The trace line (without marker) that reports n dropped texts.
    static QString DroppedText(std::uint64_t n);

    // Connects to the engine in the background (and checks the sound server) without waiting.
    void Prepare();
    TSpeechState State() const;
    // Set before the first Prepare, Speak or GetVoices; called on the worker thread.
    std::function<void(TSpeechState)> OnStateChanged;

private:
    struct Item {
        QByteArray text;
        QByteArray voiceName;
        QByteArray voiceFile;
        int wordsPerMinute;
        bool chooseChinese;
    };
    bool Queue(const QString& text, bool chooseChinese);
    void Run();
    void Connect();
    void SpeakItem(const Item& item);
    void PlayThroughPulse(const std::vector<std::int16_t>& samples, int sampleRate);
    // Records the state; a change to silent traces why. Worker thread.
    void SetState(TSpeechState state, const QString& why = QString());

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::uint32_t m_eventInterests = 0;
    TVoiceToken m_voice;
    int m_rate = 0;
    enum class Engine { Unknown, Ready, Missing } m_engine = Engine::Unknown;
    std::vector<TVoiceToken> m_voices;  // filled by the worker when it connects
    int m_sampleRate = 0;
    bool m_connectWanted = false;
    // Bound kMaxQueued, full policy dropOldest. Pushed with m_mutex held, so that m_pending
    // follows it: texts queued or being spoken, less those dropped.
    platform::BoundedQueue<Item, platform::FullPolicy::dropOldest> m_queue{kMaxQueued};
    std::size_t m_pending = 0;
    std::uint64_t m_reported = 0;  // drops already traced; worker thread
    bool m_stop = false;
    TAudioOutput m_output;
    TSpeechState m_state = TSpeechState::unknown;
    std::thread m_thread;
};

// The station's announcement: event interests for all events, rate −3, then the text queued
// with the Chinese voice chosen again for it on the worker (each description traced; with no
// match the current voice stays). Every failure is swallowed. Never waits. Main thread.
void SpeakChinese(TSpVoice& voice, const QString& text);
