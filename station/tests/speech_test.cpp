// Voice choice, rate scale and synthesis to memory.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "station/core/feedback.h"
#include "station/core/main_core.h"
#include "station/core/speech.h"
#include "station/tests/station_testutil.h"
#include "testkit/channel_reader.h"
#include "testkit/testkit.h"

namespace {

TVoiceToken V(const char* description, const char* language = "en") {
    TVoiceToken t;
    t.name = description;
    t.description = description;
    t.language = language;
    return t;
}

TEST(VoiceChoice, Table) {
    struct Row {
        const char* name;
        std::vector<TVoiceToken> voices;
        int chosen;
        int traced;  // descriptions walked
    };
    const std::vector<Row> rows = {
        {"no voices", {}, -1, 0},
        {"English only keeps the current voice",
         {V("Microsoft David Desktop"), V("Microsoft Zira Desktop")},
         -1,
         2},
        {"Huihui", {V("Microsoft Huihui Desktop - Chinese (Simplified)"), V("Zira")}, 0, 2},
        {"Simplified Chinese description",
         {V("x"), V("Microsoft Simplified Chinese"), V("y")},
         1,
         2},
        {"last of several matches wins", {V("Huihui one"), V("Huihui two"), V("Zira")}, 1, 2},
        {"case counts in descriptions", {V("huihui"), V("microsoft simplified chinese")}, -1, 2},
        {"Mandarin reading Latin as Pinyin",
         {V("Chinese (Mandarin, latin as Pinyin)", "cmn-latn-pinyin"), V("English", "en")},
         0,
         2},
        {"plain Mandarin never", {V("Chinese (Mandarin, latin as English)", "cmn")}, -1, 1},
        {"Cantonese never", {V("Chinese (Cantonese)", "yue")}, -1, 1},
        {"Pinyin behind plain Mandarin",
         {V("a", "cmn-latn-pinyin"), V("b", "cmn"), V("c", "en")},
         0,
         3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        int traced = 0;
        EXPECT_EQ(ChooseChineseVoice(r.voices, [&](const QString&) { ++traced; }), r.chosen);
        EXPECT_EQ(traced, r.traced);
    }
}

TEST(VoiceRate, Scale) {
    const std::pair<int, int> rows[] = {{0, 175}, {10, 525}, {-10, 58}, {-3, 126},
                                        {3, 243}, {20, 525}, {-20, 58}};
    for (const auto& [rate, wpm] : rows) {
        SCOPED_TRACE(rate);
        EXPECT_EQ(RateToWordsPerMinute(rate), wpm);
    }
}

TEST(Voice, SpeaksChineseIntoMemoryAndIsNotSilent) {
    TSpVoice voice;
    std::vector<std::int16_t> samples;
    int sampleRate = 0;
    voice.SetAudioOutput([&](std::vector<std::int16_t> s, int rate) {
        samples.insert(samples.end(), s.begin(), s.end());
        sampleRate = rate;
    });
    const auto voices = voice.GetVoices();
    ASSERT_FALSE(voices.empty()) << "espeak-ng not available";
    // The Chinese family only: the walk traces a handful of descriptions, not the whole list.
    EXPECT_LE(voices.size(), 8u);
    for (const auto& v : voices)
        EXPECT_TRUE(v.language.startsWith("cmn") || v.language.startsWith("yue") ||
                    v.language.startsWith("zh") || v.language.startsWith("hak"))
            << v.language.toStdString();
    int walked = 0;
    const int chosen = ChooseChineseVoice(voices, [&](const QString&) { ++walked; });
    EXPECT_LE(walked, 5);
    ASSERT_GE(chosen, 0);
    EXPECT_EQ(voices[static_cast<size_t>(chosen)].language, "cmn-latn-pinyin");

    SpeakChinese(voice, QString::fromUtf8("重量1560千克"));
    EXPECT_EQ(voice.Rate(), -3);
    ASSERT_TRUE(voice.WaitUntilDone(30000));
    EXPECT_EQ(voice.Voice().language, "cmn-latn-pinyin");  // chosen on the worker
    ASSERT_GT(sampleRate, 0);
    // At least half a second of sound with a real amplitude.
    EXPECT_GT(samples.size(), static_cast<size_t>(sampleRate / 2));
    int peak = 0;
    for (auto s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 1000);
}

TEST(Voice, QueuedTextsKeepTheirOrder) {
    TSpVoice voice;
    std::vector<size_t> lengths;
    voice.SetAudioOutput([&](std::vector<std::int16_t> s, int) { lengths.push_back(s.size()); });
    SpeakChinese(voice, QString::fromUtf8("请扫码后称重请扫码后称重请扫码后称重"));
    SpeakChinese(voice, QString::fromUtf8("好"));
    ASSERT_TRUE(voice.WaitUntilDone(30000));
    ASSERT_EQ(lengths.size(), 2u);
    EXPECT_GT(lengths[0], lengths[1]);
}

TEST(Voice, WithoutAudioOutputOneTraceLineSaysSo) {
    ::setenv("PULSE_SERVER", "unix:/nonexistent/vemora-test-pulse", 1);  // no sound server
    testkit::ChannelReader reader;
    ASSERT_TRUE(reader.Opened());
    {
        TSpVoice voice;  // the default output: the desktop's sound server
        SpeakChinese(voice, QString::fromUtf8("地磅服务启动成功"));
        SpeakChinese(voice, QString::fromUtf8("请扫码后称重"));
        EXPECT_TRUE(voice.WaitUntilDone(30000));
    }
    ASSERT_TRUE(FlushTraces(15000));
    const auto lines = reader.WaitFor(1000, 2000);  // whatever arrived
    int told = 0, voices = 0;
    for (const auto& l : lines) {
        if (l.pid != static_cast<std::uint32_t>(::getpid())) continue;
        if (l.text.rfind("[MZ] 无音频输出", 0) == 0) ++told;
        else ++voices;
    }
    EXPECT_EQ(told, 1);
    EXPECT_LE(voices, 10);  // two walks over the Chinese voices only
    ::unsetenv("PULSE_SERVER");
}

// A voice that falls behind drops its oldest waiting announcements, not the newest: the
// first text is held in the audio output while more are queued behind it; the oldest queued
// text is the long one, the rest are short. The drops are counted and named in one trace line.
TEST(Voice, FullQueueDropsTheOldestAnnouncementAndCountsIt) {
    struct Row {
        const char* name;
        std::size_t queued;  // texts queued while the first one is held
        std::uint64_t dropped;
    };
    const std::size_t max = TSpVoice::kMaxQueued;
    const Row rows[] = {
        {"up to the bound nothing is dropped", max, 0},
        {"one past the bound drops the oldest", max + 1, 1},
        {"three past the bound drop the three oldest", max + 3, 3},
    };
    const QString shortText = QString::fromUtf8("好");
    const QString longText = QString::fromUtf8("请扫码后称重请扫码后称重请扫码后称重");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        testkit::ChannelReader reader;
        ASSERT_TRUE(reader.Opened());
        std::mutex m;
        std::condition_variable cv;
        bool holding = false, released = false;
        std::vector<size_t> lengths;
        TSpVoice voice;
        voice.SetAudioOutput([&](std::vector<std::int16_t> s, int) {
            std::unique_lock lock(m);
            lengths.push_back(s.size());
            if (lengths.size() > 1) return;
            holding = true;
            cv.notify_all();
            cv.wait(lock, [&] { return released; });
        });
        // Lets the output go on when the row ends, also on a failed assertion.
        struct Release {
            std::mutex& m;
            std::condition_variable& cv;
            bool& released;
            void operator()() {
                {
                    std::lock_guard lock(m);
                    released = true;
                }
                cv.notify_all();
            }
            ~Release() { (*this)(); }
        } release{m, cv, released};
        SpeakChinese(voice, shortText);
        {
            std::unique_lock lock(m);
            ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return holding; }));
        }
        SpeakChinese(voice, longText);
        for (std::size_t i = 1; i < r.queued; ++i) SpeakChinese(voice, shortText);
        EXPECT_EQ(voice.Dropped(), r.dropped);
        release();
        ASSERT_TRUE(voice.WaitUntilDone(30000));

        std::lock_guard lock(m);
        ASSERT_EQ(lengths.size(), 1 + r.queued - r.dropped);
        // The same short text synthesises to lengths a few samples apart; the long one is
        // many times longer.
        const auto longer = std::count_if(lengths.begin(), lengths.end(),
                                          [&](size_t n) { return n > 2 * lengths.front(); });
        EXPECT_EQ(longer, r.dropped == 0 ? 1 : 0) << "the long text was the oldest waiting";

        ASSERT_TRUE(FlushTraces(15000));
        const std::string told = ("[MZ] " + TSpVoice::DroppedText(r.dropped)).toStdString();
        const std::string dropPrefix =
            ("[MZ] " + TSpVoice::DroppedText(0).chopped(1)).toStdString();
        int toldLines = 0, anyDropLine = 0;
        for (const auto& l : reader.WaitFor(1000, 1000)) {  // whatever arrived
            if (l.pid != static_cast<std::uint32_t>(::getpid())) continue;
            if (l.text == told) ++toldLines;
            if (l.text.rfind(dropPrefix, 0) == 0) ++anyDropLine;
        }
        EXPECT_EQ(anyDropLine, r.dropped == 0 ? 0 : 1);
        EXPECT_EQ(toldLines, r.dropped == 0 ? 0 : 1);
    }
}

// The station's speech glyph follows whether its voice can be heard: red, with one trace line
// saying why, while there is no sound server; green once a text plays.
TEST(Voice, GlyphIsRedWithoutSoundServerAndGreenOncePlaying) {
    ::setenv("PULSE_SERVER", "unix:/nonexistent/vemora-test-pulse", 1);
    stationtest::App();
    testkit::ChannelReader reader;
    ASSERT_TRUE(reader.Opened());
    {
        TMainSeams seams;
        seams.addLog = [](const QString&) {};
        TStationSession session;
        TMainCore core(session, seams);  // its own voice
        std::vector<TGlyphImage> shown;
        core.OnGlyphsChanged = [&](const TDeviceGlyphs& g) { shown.push_back(g.bobao); };
        ASSERT_TRUE(stationtest::RunEventsUntil(
            [&] { return !shown.empty() && shown.back() == TGlyphImage::NotConnected; }, 30000));
        core.Speak(QString::fromUtf8("请扫码后称重"));  // still nothing to hear
        core.tmr_DeviceStatusTimer();
        EXPECT_EQ(core.Glyphs.bobao, TGlyphImage::NotConnected);

        std::atomic<int> played{0};
        core.SpVoice1.SetAudioOutput([&](std::vector<std::int16_t>, int) { ++played; });
        core.Speak(QString::fromUtf8("好"));
        ASSERT_TRUE(stationtest::RunEventsUntil(
            [&] { return played > 0 && shown.back() == TGlyphImage::Connected; }, 30000));
        EXPECT_EQ(core.Glyphs.bobao, TGlyphImage::Connected);
    }
    ASSERT_TRUE(FlushTraces(15000));
    const auto lines = reader.WaitFor(1000, 2000);  // whatever arrived
    int told = 0;
    for (const auto& l : lines)
        if (l.pid == static_cast<std::uint32_t>(::getpid()) &&
            l.text.rfind("[MZ] 无音频输出,语音播报未播放: ", 0) == 0)
            ++told;
    EXPECT_EQ(told, 1);
    ::unsetenv("PULSE_SERVER");
}

}  // namespace
