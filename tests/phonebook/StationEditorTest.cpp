// The station editor on its real form: what "Ok" stores for the fields and
// protocols, and the codec, channel, rate, bitrate and frame choices against
// the codec catalogue.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CodecCatalogue.h"
#include "CodecId.h"
#include "EncoderBitrates.h"
#include "PhonebookFixture.h"
#include "PhonebookMessage.h"
#include "addstation.h"

using pbtest::station;

namespace {

// Operates the addstation form as a user would and compares what it shows and stores with the
// codec catalogue. A test opens the form with edit() or ShowActionIsAdd, changes widgets found by
// name through setText() and choose(), and presses Ok through ok(), which catches the station from
// the AddLocalStation signal. The editor's record() tells the state before Ok, so tests can see
// that a choice takes effect at once. Message texts are collected in messages. One editor serves a
// whole test, so opening it repeatedly also shows whether anything is left over from the station
// before.
struct StationEditor : pbtest::PhonebookHome {
    std::unique_ptr<addstation> editor;
    QStringList messages;

    void SetUp() override {
        PhonebookHome::SetUp();
        SetPhonebookMessageHandler(
            [this](QMessageBox::Icon, const QString&, const QString& text) { messages << text; });
        editor = std::make_unique<addstation>();
    }
    void TearDown() override {
        // The editor is destroyed while the handler is still in place, and the handler is removed
        // before the fixture it points to goes away.
        editor.reset();
        SetPhonebookMessageHandler({});
        PhonebookHome::TearDown();
    }

    // The station is taken by value, so the caller's copy stays as it was and can be opened again.
    // A failed ASSERT in here ends only this helper, not the test that called it.
    void edit(StationProfile s) {
        editor->ShowActionIsEdit(&s, 0, 3);
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    }

    template <typename T>
    T* w(const char* name) const {
        // Gives nullptr when the field is missing or of another class. The helpers and tests use
        // the result without checking, so name and type must match the form.
        return qobject_cast<T*>(editor->field(name));
    }
    QLineEdit* line(const char* name) const { return w<QLineEdit>(name); }
    QComboBox* combo(const char* name) const { return w<QComboBox>(name); }

    // Clears the field and types the text key by key, so that validators and edit signals work as
    // they do for a user; QLineEdit::setText would go round both.
    void setText(const char* name, const QString& text) {
        line(name)->selectAll();
        line(name)->del();
        QTest::keyClicks(line(name), text);
    }

    // Entries are found by their shown text. Choosing the entry that is already current changes no
    // index, so Qt sends no change signal for it.
    void choose(const char* name, const QString& text) {
        const int at = combo(name)->findText(text);
        ASSERT_GE(at, 0) << name << " has no " << text.toStdString();
        combo(name)->setCurrentIndex(at);
    }

    // Presses Ok; the station stored, or false when none was emitted.
    bool ok(StationProfile* stored, int* book = nullptr, int* row = nullptr) {
        // The spy has to exist before the click, since it records only signals sent after it was
        // made. The click is handled before mouseClick returns, so no waiting is needed.
        QSignalSpy added(editor.get(), &addstation::AddLocalStation);
        QTest::mouseClick(w<QPushButton>("OK"), Qt::LeftButton);
        // On false the caller's station, book and row keep their old values. A disabled Ok button
        // ends here as well.
        if (added.isEmpty()) return false;
        *stored = added[0].at(0).value<StationProfile>();
        if (book) *book = added[0].at(1).toInt();
        if (row) *row = added[0].at(2).toInt();
        return true;
    }

    // Texts come in list order, so comparing two lists checks the sorting too.
    static QStringList items(QComboBox* list) {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i) texts << list->itemText(i);
        return texts;
    }

    // Chooses the codec in the shown editor and walks its channel and rate
    // choices: each lists the catalogue's bitrates. The number of
    // combinations seen.
    int expectCatalogueBitrates(int codec);
};

// The codecs an Icecast or Shoutcast server's feed carries, as the editor
// lists them: MPEG audio (MP2, MP2 dual mono) and the ADTS AAC kinds.
const QStringList kStreamingFormats = {"AAC-HE", "AAC-HEv2", "AAC-LC", "MP2", "MP2 Dual Mono"};

// Names are read from the catalogue instead of being written out in the tests. The codec must have
// an entry there, as the result is used unchecked.
QString displayName(int codec) { return QString::fromUtf8(GetEncoderCapabilities(codec, 0)->displayname); }

// An MP2 station at 48 kHz.
StationProfile mp2Station(int channels, int bitrate, int frames) {
    // Channels and frames are narrowed to 8-bit fields below, so only small values may be passed.
    StationProfile s = station("Mp2");
    s.encoder = CODEC_MP2;
    s.channels = static_cast<int8_t>(channels);
    s.sampleRate = 48000;
    s.bitrate = bitrate;
    s.frames = static_cast<uint8_t>(frames);
    return s;
}

}  // namespace

TEST_F(StationEditor, AddingCleansTheNameAndStoresInTheLocalBook) {
    // The current station carries a seed and a lock so the test can show that neither reaches the
    // new station.
    StationProfile current = station("Current", "192.0.2.1:5004");
    std::strcpy(current.secureSeed, "seed");
    current.locked = 1;
    editor->ShowActionIsAdd(&current);
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    EXPECT_EQ(editor->windowTitle(), "Add a station");
    EXPECT_EQ(line("Name")->text(), "");
    EXPECT_FALSE(w<QPushButton>("OK")->isEnabled()) << "no name yet";

    // The comma and the double quote have a meaning in CSV and are dropped from the name: A,"B is
    // stored as AB.
    setText("Name", "A,\"B");
    setText("Server", "127.0.0.1:5004");
    EXPECT_TRUE(w<QPushButton>("OK")->isEnabled());
    StationProfile stored;
    // Both start at values other than the expected 0 and -1, so the checks below pass only if the
    // signal delivered them.
    int book = -1, row = 0;
    ASSERT_TRUE(ok(&stored, &book, &row));
    EXPECT_STREQ(stored.name, "AB");
    EXPECT_STREQ(stored.server, "127.0.0.1:5004");
    EXPECT_STREQ(stored.secureSeed, "");
    EXPECT_EQ(stored.locked, 0);
    EXPECT_EQ(book, 0);
    // A new station has no row yet, which -1 stands for.
    EXPECT_EQ(row, -1);
}

TEST_F(StationEditor, ANoCodecStationOpensAsG722) {
    StationProfile s = station("Odd");
    s.encoder = static_cast<int8_t>(CODEC_NONE);
    // Two channels, 32000 Hz and a bitrate of 12 do not survive with G722: the form shows one
    // channel, 48000 and 64000, and Ok stores those.
    s.channels = 2;
    s.sampleRate = 32000;
    s.bitrate = 12;
    edit(s);
    EXPECT_EQ(combo("Format")->currentText(), displayName(CODEC_G722));
    // The entry's data holds the channel count, while its text is a word such as "Mono".
    EXPECT_EQ(combo("channels")->currentData().toInt(), 1);
    EXPECT_EQ(combo("Samplerate")->currentText(), "48000");
    EXPECT_EQ(combo("Bitrate")->currentText(), "64000");
    StationProfile stored;
    ASSERT_TRUE(ok(&stored));
    EXPECT_EQ(stored.encoder, CODEC_G722);
    EXPECT_EQ(stored.channels, 1);
    EXPECT_EQ(stored.sampleRate, 48000);
    EXPECT_EQ(stored.bitrate, 64000);
}

TEST_F(StationEditor, AMulticastReceiverStoresNoEncodingAndLeavingItGivesAacLc) {
    edit(station("Group", "239.1.1.1:5004"));
    choose("Protocol", "RTP Multicast receiver");
    EXPECT_TRUE(combo("Format")->isHidden());
    EXPECT_TRUE(combo("Bitrate")->isHidden());
    // The record changes as soon as the protocol is picked, before Ok is pressed.
    EXPECT_EQ(editor->record().encoder, CODEC_NO_ENCODING);
    StationProfile stored;
    ASSERT_TRUE(ok(&stored));
    EXPECT_EQ(stored.encoder, CODEC_NO_ENCODING);
    EXPECT_EQ(stored.protocol, 35);

    // The stored receiver is opened again. It has no encoder to go back to, so leaving multicast
    // has to supply a whole encoding: AAC-LC, 64000 and 48000.
    edit(stored);
    choose("Protocol", "RTP");
    EXPECT_FALSE(combo("Format")->isHidden());
    ASSERT_TRUE(ok(&stored));
    EXPECT_EQ(stored.encoder, CODEC_AAC_LC);
    EXPECT_EQ(stored.bitrate, 64000);
    EXPECT_EQ(stored.sampleRate, 48000);
}

TEST_F(StationEditor, JitterTextsOutOfRangeOrNotNumbersChangeNothing) {
    edit(station("J"));
    setText("Jitterbuffer", "12000");
    setText("dynjitterbuffer", "abc");
    StationProfile stored;
    ASSERT_TRUE(ok(&stored));
    // 12000 is out of range and "abc" is no number, so the field keeps 100 in its lower half and 0
    // in its upper half.
    EXPECT_EQ(stored.jitterBuffer, 100u);

    edit(stored);
    setText("Jitterbuffer", "250");
    setText("dynjitterbuffer", "40");
    ASSERT_TRUE(ok(&stored));
    // One number holds both values: the jitter buffer in the lower 16 bits and the dynamic one
    // above them. 250 and 40 give 40 * 65536 + 250 = 2621690.
    EXPECT_EQ(stored.jitterBuffer, 250u | (40u << 16));
}

TEST_F(StationEditor, SipServersAndTheDefaultAccount) {
    StationProfile sip = station("Sip", "x", 34);
    std::strcpy(sip.user, "alice");
    std::strcpy(sip.password, "secret");
    edit(sip);
    // A leading colon makes the editor drop every colon, so ":h:5060" becomes "h5060", while
    // "h:5060" further down is stored as typed.
    setText("Server", ":h:5060");
    StationProfile stored;
    ASSERT_TRUE(ok(&stored));
    EXPECT_STREQ(stored.server, "h5060");
    EXPECT_STREQ(stored.user, "alice");
    EXPECT_STREQ(stored.password, "secret");

    // Opens the original station, not the stored one, so that there are a user and a password for
    // the default account to replace.
    edit(sip);
    setText("Server", "h:5060");
    QTest::mouseClick(w<QCheckBox>("UseDefaultUser"), Qt::LeftButton);
    EXPECT_FALSE(line("User")->isEnabled());
    EXPECT_TRUE(line("Password")->isHidden());
    ASSERT_TRUE(ok(&stored));
    EXPECT_STREQ(stored.server, "h:5060") << "colons stay without a leading one";
    // The choice of the default account is stored as this text in the user field, and the password
    // is emptied with it.
    EXPECT_STREQ(stored.user, "Default user");
    EXPECT_STREQ(stored.password, "");
}

TEST_F(StationEditor, TalkBackKindSurvivesAnEdit) {
    StationProfile s = station("Talk");
    // The field knows more than on and off, but a check box shows only ticked or not. An edit that
    // leaves the box alone must therefore bring the 2 back and not turn it into 1.
    s.pushToTalk = 2;
    edit(s);
    EXPECT_TRUE(w<QCheckBox>("pushtotalk")->isChecked());
    StationProfile stored;
    ASSERT_TRUE(ok(&stored));
    EXPECT_EQ(stored.pushToTalk, 2);

    edit(stored);
    w<QCheckBox>("pushtotalk")->click();
    ASSERT_TRUE(ok(&stored));
    EXPECT_EQ(stored.pushToTalk, 0);
    edit(stored);
    // The station was stored with 0 in between, so the former kind is gone and ticking the box
    // gives the plain 1.
    w<QCheckBox>("pushtotalk")->click();
    ASSERT_TRUE(ok(&stored));
    EXPECT_EQ(stored.pushToTalk, 1);
}

TEST_F(StationEditor, AnOverlongNameIsRefusedWithAMessage) {
    edit(station("Long"));
    // The text is set directly, since typing 300 keys adds nothing to this check.
    line("Name")->setText(QString(300, QLatin1Char('n')));
    StationProfile stored;
    EXPECT_FALSE(ok(&stored));
    // The refusal shows in three ways: no signal, exactly one message, and a form that stays open.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("name")) << messages[0].toStdString();
    EXPECT_TRUE(editor->isVisible()) << "the user can shorten it";

    // 255 is the longest length tried that is accepted; with the terminating zero it takes 256
    // bytes.
    line("Name")->setText(QString(255, QLatin1Char('n')));
    ASSERT_TRUE(ok(&stored));
    EXPECT_EQ(std::strlen(stored.name), 255u);
}

TEST_F(StationEditor, Mp2FrameChoicesAndMonoBelow32kHz) {
    edit(mp2Station(1, 64000, 0));
    ASSERT_EQ(combo("Bitrate")->currentText(), "64000");
    // An MP2 frame has 1152 samples, so 48000 Hz gives 41 whole frames a second, and 20, 13 or 10
    // packets with two, three or four frames in each. The added rate shrinks likewise: 64000 +
    // 15744 = 79744 for one frame per packet, 64000 + 7872 = 71872 for two.
    EXPECT_EQ(items(combo("frames")), (QStringList{"1 Rb=79744 p/s=41", "2 Rb=71872 p/s=20", "3 Rb=69248 p/s=13",
                                                   "4 Rb=67936 p/s=10"}));
    EXPECT_EQ(combo("frames")->currentIndex(), 0);

    choose("Samplerate", "24000");
    EXPECT_EQ(editor->record().channels, 1);
    EXPECT_EQ(combo("channels")->currentText(), "Mono");
    EXPECT_EQ(combo("channels")->count(), 1) << "stereo only from 32000 Hz";

    StationProfile stored;
    ASSERT_TRUE(ok(&stored));
    // The station came with 0 frames, which selects the first entry. The stored value counts from
    // 1, so index 0 is saved as 1.
    EXPECT_EQ(stored.frames, 1);
    EXPECT_EQ(stored.channels, 1);
    EXPECT_EQ(stored.sampleRate, 24000);
}

int StationEditor::expectCatalogueBitrates(int codec) {
    int combinations = 0;
    // A codec missing from the list is reported and counts no combinations; going on would walk
    // the choices of whichever codec was selected before.
    const int at = combo("Format")->findText(displayName(codec));
    EXPECT_GE(at, 0) << displayName(codec).toStdString();
    if (at < 0) return 0;
    combo("Format")->setCurrentIndex(at);
    EXPECT_EQ(editor->record().encoder, codec);
    // The count is read anew on each pass, because picking a rate can refill the channel list.
    for (int c = 0; c < combo("channels")->count(); ++c) {
        combo("channels")->setCurrentIndex(c);
        const int channelCount = combo("channels")->itemData(c).toInt();
        for (int r = 0; r < combo("Samplerate")->count(); ++r) {
            combo("Samplerate")->setCurrentIndex(r);
            // The rate just picked may have switched the channels, as stereo does below 32000 Hz.
            // Such a pair is not the one being walked, and counting it would count mono twice.
            if (combo("channels")->currentData().toInt() != channelCount) continue;  // MP2 below 32 kHz
            const int rate = combo("Samplerate")->currentText().toInt();
            // Only the first n places are filled by the catalogue; the rest of the array must not
            // be compared.
            int expected[BITRATE_LIST_ROOM] = {};
            const int n = GetEncoderBitrates(expected, codec, channelCount, rate);
            QStringList wanted;
            for (int i = 0; i < n; ++i) wanted << QString::number(expected[i]);
            EXPECT_EQ(items(combo("Bitrate")), wanted) << displayName(codec).toStdString() << " " << channelCount
                                                       << " " << rate;
            // After the bitrate list is refilled the record must hold the selected entry, not the
            // bitrate of the former combination.
            EXPECT_EQ(editor->record().bitrate, combo("Bitrate")->currentText().toInt());
            ++combinations;
        }
    }
    return combinations;
}

TEST_F(StationEditor, EveryOfferedCombinationListsTheCatalogueBitrates) {
    edit(station("All"));
    int combinations = 0;
    for (int codec = 0; codec < CODEC_COUNT; ++codec) {
        const EncoderCapabilities* caps = GetEncoderCapabilities(codec, 0);
        // Zero or less as first channel entry leaves nothing to walk. The Format list itself
        // leaves out only zero, as the tests of that list expect.
        if (caps->channels[0] <= 0) continue;
        combinations += expectCatalogueBitrates(codec);
    }
    // A lower bound, so that the test cannot pass by skipping codec after codec.
    EXPECT_GT(combinations, 20);
}

// An Icecast or Shoutcast station is offered only what its server's feed
// carries, each codec with the catalogue's channels, rates and bitrates.
TEST_F(StationEditor, AStreamingStationListsOnlyTheCodecsItsFeedCarries) {
    // 0 is Icecast and 2 is SHOUTcast; both must offer the same codecs.
    for (int protocol : {0, 2}) {
        SCOPED_TRACE(protocol);
        StationProfile s = mp2Station(2, 128000, 1);
        s.protocol = protocol;
        edit(s);
        EXPECT_EQ(combo("Protocol")->currentData().toInt(), protocol);
        EXPECT_EQ(items(combo("Format")), kStreamingFormats);
        EXPECT_EQ(combo("Format")->currentText(), "MP2");
        int combinations = 0;
        for (int codec : {CODEC_MP2, CODEC_MP2_DUAL_MONO, CODEC_AAC_LC, CODEC_AAC_HE, CODEC_AAC_HEV2})
            combinations += expectCatalogueBitrates(codec);
        // MP2 mono at five rates and stereo at three (from 32 kHz), MP2 dual
        // mono at three, AAC-LC and AAC-HE mono and stereo at two, AAC-HEv2
        // stereo at two.
        EXPECT_EQ(combinations, 5 + 3 + 3 + 4 + 4 + 2);
        // Hidden so that the next protocol opens the form afresh.
        editor->hide();
    }
}

// A streaming station whose codec its feed cannot carry (read from a
// station list, a link or a server's book) opens with MP2 chosen: the
// channels and rate it had when MP2 offers them (else mono and 48 kHz),
// its bitrate when listed (else the middle entry). Cancel leaves it as it
// is; Ok stores the mended station.
TEST_F(StationEditor, AStreamingStationOfACodecItsFeedCannotCarryOpensWithMp2) {
    // The first four columns are the station as it arrives, the others what the form must show.
    // L24 with 4 channels at 96000 keeps neither, while VUZU in stereo at 192000 keeps the
    // channels and loses the rate. MP2 does offer stereo at 32000, yet the last row ends at mono,
    // 48000 and 64000: the same values a station without a codec gets when it opens as G722.
    struct Case {
        int codec;
        int channels;
        int rate;
        int bitrate;
        const char* channelsShown;
        const char* rateShown;
        int bitrateShown;  // 0: the middle of the list
    } cases[] = {
        {CODEC_OPUS_AUDIO, 2, 48000, 128000, "Stereo", "48000", 128000},
        {CODEC_G722, 1, 48000, 64000, "Mono", "48000", 64000},
        {CODEC_L24, 4, 96000, 4608000, "Mono", "48000", 0},
        {CODEC_AAC_LD, 2, 44100, 96000, "Stereo", "44100", 0},
        {CODEC_AAC_ELD, 1, 48000, 24000, "Mono", "48000", 0},
        {CODEC_VUZU, 2, 192000, 256000, "Stereo", "48000", 256000},
        {CODEC_FOLLOW_CALLER, 2, 48000, 128000, "Stereo", "48000", 128000},
        {CODEC_NONE, 2, 32000, 12, "Mono", "48000", 64000},
    };
    for (int protocol : {0, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(protocol) + " codec " + std::to_string(c.codec));
            StationProfile s = station("Feed", "192.0.2.20:8000", protocol);
            s.encoder = static_cast<int8_t>(c.codec);
            s.channels = static_cast<int8_t>(c.channels);
            s.sampleRate = c.rate;
            s.bitrate = c.bitrate;
            edit(s);
            EXPECT_EQ(items(combo("Format")), kStreamingFormats);
            EXPECT_EQ(combo("Format")->currentText(), "MP2");
            EXPECT_EQ(combo("channels")->currentText(), c.channelsShown);
            EXPECT_EQ(combo("Samplerate")->currentText(), c.rateShown);
            const int channelCount = combo("channels")->currentData().toInt();
            int offered[BITRATE_LIST_ROOM] = {};
            // The wanted list is asked for with the channels and rate shown, not with those the
            // station came with.
            const int n = GetEncoderBitrates(offered, CODEC_MP2, channelCount, QString(c.rateShown).toInt());
            QStringList wanted;
            for (int i = 0; i < n; ++i) wanted << QString::number(offered[i]);
            // An empty list has to stop here, because the middle entry is taken from it below.
            ASSERT_FALSE(wanted.isEmpty());
            EXPECT_EQ(items(combo("Bitrate")), wanted);
            EXPECT_EQ(combo("Bitrate")->currentText(),
                      c.bitrateShown ? QString::number(c.bitrateShown) : wanted[wanted.size() / 2]);
            EXPECT_TRUE(w<QComboBox>("frames")->isVisibleTo(editor.get())) << "MP2's frames choice";

            // The first opening ends with Cancel: the form already shows the mended values, but
            // they must not be sent.
            QSignalSpy added(editor.get(), &addstation::AddLocalStation);
            w<QPushButton>("Cancel")->click();
            EXPECT_TRUE(added.isEmpty()) << "nothing is stored without Ok";
            editor->hide();

            // Opened a second time from the same unchanged station, so that Ok is tested from the
            // unsuitable codec again.
            edit(s);
            StationProfile stored;
            ASSERT_TRUE(ok(&stored));
            EXPECT_EQ(stored.protocol, protocol);
            EXPECT_EQ(stored.encoder, CODEC_MP2);
            EXPECT_EQ(stored.channels, channelCount);
            EXPECT_EQ(QString::number(stored.sampleRate), c.rateShown);
            EXPECT_TRUE(wanted.contains(QString::number(stored.bitrate))) << stored.bitrate;
            editor->hide();
        }
    }
}

// Picking a streaming protocol narrows the codec list to what the feed
// carries (a codec it cannot carry gives way to MP2, one it carries stays);
// picking another protocol offers every codec again and keeps the choice.
TEST_F(StationEditor, SwitchingToAndFromAStreamingProtocolRefillsTheCodecList) {
    // The expected full list is built from the catalogue and sorted ignoring case, as the form
    // sorts it.
    QStringList all;
    for (int codec = 0; codec < CODEC_COUNT; ++codec)
        if (GetEncoderCapabilities(codec, 0)->channels[0] != 0) all << displayName(codec);
    std::sort(all.begin(), all.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });

    StationProfile s = station("Switch");
    // Opus in stereo at 128000 is chosen because MP2 offers these values too, so channels, rate
    // and bitrate must all carry over.
    s.encoder = CODEC_OPUS_AUDIO;
    s.channels = 2;
    s.bitrate = 128000;
    edit(s);
    EXPECT_EQ(items(combo("Format")), all);
    EXPECT_EQ(combo("Format")->currentText(), "Opus Audio");
    choose("Protocol", "Icecast");
    EXPECT_EQ(items(combo("Format")), kStreamingFormats);
    EXPECT_EQ(combo("Format")->currentText(), "MP2");
    EXPECT_EQ(editor->record().encoder, CODEC_MP2);
    EXPECT_EQ(combo("channels")->currentText(), "Stereo");
    EXPECT_EQ(combo("Samplerate")->currentText(), "48000");
    EXPECT_EQ(items(combo("Samplerate")), (QStringList{"32000", "44100", "48000"})) << "MP2 stereo";
    EXPECT_EQ(items(combo("Bitrate")),
              (QStringList{"112000", "128000", "160000", "192000", "224000", "256000", "320000", "384000"}))
        << "MP2 stereo at 48 kHz";
    EXPECT_EQ(combo("Bitrate")->currentText(), "128000");

    // AAC-HE is carried by both kinds of server, so it must stay selected through the switch to
    // SHOUTcast and also when RTP brings back the full list.
    choose("Format", "AAC-HE");
    choose("Protocol", "SHOUTcast");
    EXPECT_EQ(items(combo("Format")), kStreamingFormats);
    EXPECT_EQ(combo("Format")->currentText(), "AAC-HE") << "a carried codec stays";
    choose("Protocol", "RTP");
    EXPECT_EQ(items(combo("Format")), all);
    EXPECT_EQ(combo("Format")->currentText(), "AAC-HE");
    // G722 is mono, so the change to MP2 now has to arrive at mono, with the 64000 that G722 had.
    choose("Format", "G722");
    choose("Protocol", "SHOUTcast");
    EXPECT_EQ(combo("Format")->currentText(), "MP2");
    EXPECT_EQ(combo("channels")->currentText(), "Mono");
    StationProfile stored;
    ASSERT_TRUE(ok(&stored));
    EXPECT_EQ(stored.protocol, 2);
    EXPECT_EQ(stored.encoder, CODEC_MP2);
    EXPECT_EQ(stored.channels, 1);
    EXPECT_EQ(stored.sampleRate, 48000);
    EXPECT_EQ(stored.bitrate, 64000);
    editor->hide();

    // From a multicast receiver (no encoding) the feed gets AAC-LC.
    edit(station("Group", "239.1.1.1:5004", 35));
    // No encoding is replaced by AAC-LC when multicast is left, and the feed carries that codec,
    // so MP2 does not step in here.
    choose("Protocol", "Icecast");
    EXPECT_EQ(items(combo("Format")), kStreamingFormats);
    EXPECT_EQ(combo("Format")->currentText(), "AAC-LC");
    EXPECT_FALSE(combo("Bitrate")->isHidden());
}

TEST_F(StationEditor, AStoredBitrateNotOfferedSelectsTheMiddleEntry) {
    StationProfile s = station("Mid");
    s.encoder = CODEC_MP2;
    s.channels = 2;
    s.sampleRate = 48000;
    // Not a bitrate MP2 offers. Stereo at 48000 lists eight entries from 112000 to 384000, so the
    // choice falls on index 8 / 2 = 4, which is 224000.
    s.bitrate = 12345;
    edit(s);
    const int count = combo("Bitrate")->count();
    // With fewer than three entries the middle could not be told from the first or the last.
    ASSERT_GT(count, 2);
    EXPECT_EQ(combo("Bitrate")->currentIndex(), count / 2);
    EXPECT_EQ(editor->record().bitrate, combo("Bitrate")->currentText().toInt());
}

TEST_F(StationEditor, TheFormatListHoldsTheOfferedCodecsSortedIgnoringCase) {
    QStringList offered;
    for (int codec = 0; codec < CODEC_COUNT; ++codec)
        if (GetEncoderCapabilities(codec, 0)->channels[0] != 0) offered << displayName(codec);
    std::sort(offered.begin(), offered.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    edit(station("F"));
    EXPECT_EQ(items(combo("Format")), offered);
    // Two empty lists would compare equal, so the catalogue must have supplied something.
    EXPECT_FALSE(offered.isEmpty());
}

TEST_F(StationEditor, AnAudioVideoStationKeepsItsProtocolUntilAnotherIsPicked) {
    StationProfile s = station("AV", "192.0.2.1:5004", 40);
    edit(s);
    EXPECT_EQ(combo("Protocol")->currentData().toInt(), 40);
    EXPECT_EQ(combo("Protocol")->currentText(), "Audio/Video via RTP");
    // Showing 40 for this station must not bring 41 into the list as well; findData gives -1 for a
    // value that is absent.
    EXPECT_EQ(combo("Protocol")->findData(41), -1);
    StationProfile stored;
    ASSERT_TRUE(ok(&stored));
    EXPECT_EQ(stored.protocol, 40);
    // After an untouched round trip the same station is moved to SIP, which shows that 40 is kept
    // but not forced.
    edit(stored);
    choose("Protocol", "SIP");
    ASSERT_TRUE(ok(&stored));
    EXPECT_EQ(stored.protocol, 34);
}

// A streaming station shows more fields than an RTP one: the editor that grew
// past the bottom of its screen is moved back onto it, Ok button included.
TEST_F(StationEditor, AStationKindWithMoreFieldsKeepsTheEditorOnScreen) {
    StationProfile current = station("Current", "192.0.2.1:5004");
    editor->ShowActionIsAdd(&current);
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    const QRect area = editor->screen()->geometry();
    // As small as an RTP station's fields allow.
    editor->resize(editor->width(), editor->minimumSizeHint().height());
    const int rtpHeight = editor->height();
    // Leaves about ten pixels below the window, so that growing by more than that would cross the
    // lower edge of the screen.
    editor->move(area.left() + 20, area.bottom() - rtpHeight - 10);
    // If the window did not start inside the screen, the check after the switch would prove
    // nothing.
    ASSERT_TRUE(area.contains(editor->geometry())) << "starts inside";
    choose("Protocol", "Icecast");
    EXPECT_GT(editor->height(), rtpHeight) << "the streaming fields are shown";
    EXPECT_TRUE(area.contains(editor->geometry()));
    const QPushButton* ok = w<QPushButton>("OK");
    // A button's own position is relative to its parent, so it is mapped to screen coordinates
    // before the comparison.
    EXPECT_TRUE(area.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
}

// The editor kept from a G722 station (no frames shown) then opened on an
// MP2 station at 128 kbit/s: the frames choice has room for its whole text.
// Switching to Icecast grows the window; back to RTP it has its height
// again, and so it has when next opened after being closed on Icecast.
TEST_F(StationEditor, TheFramesChoiceFitsAndTheHeightFollowsTheKind) {
    edit(station("G722"));
    // The frames choice must be hidden on this first opening, or the second one would not test a
    // form laid out without it.
    ASSERT_FALSE(combo("frames")->isVisible());
    editor->hide();
    const StationProfile s = mp2Station(2, 128000, 1);
    edit(s);
    QComboBox* frames = combo("frames");
    ASSERT_TRUE(frames->isVisible());
    // The bitrate plus the packet overhead at one frame per packet: 128000 + 15744 = 143744.
    ASSERT_EQ(frames->currentText(), "1 Rb=143744 p/s=41");
    QStyleOptionComboBox option;
    option.initFrom(frames);
    option.currentText = frames->currentText();
    // The style is asked for the part of the box that holds the text. The full width would include
    // the frame and the arrow and hide a text that is cut off.
    const int room =
        frames->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, frames).width();
    EXPECT_LE(frames->fontMetrics().horizontalAdvance(frames->currentText()), room);
    EXPECT_GE(frames->width(), frames->sizeHint().width());

    // Measured on the RTP station, this height is what the form must return to in both checks
    // below.
    const int rtpHeight = editor->height();
    choose("Protocol", "Icecast");
    ASSERT_TRUE(line("Mount")->isVisible());
    EXPECT_GT(editor->height(), rtpHeight);
    choose("Protocol", "RTP");
    EXPECT_EQ(editor->height(), rtpHeight) << "the room of the Icecast fields is given back";

    // Closed while the taller Icecast form is showing, so its height could be carried into the
    // next opening.
    choose("Protocol", "Icecast");
    w<QPushButton>("Cancel")->click();
    editor->hide();
    edit(s);
    EXPECT_EQ(editor->height(), rtpHeight) << "opened again on an RTP station";
}
