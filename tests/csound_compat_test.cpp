// The Csound 7 calls the plug-in is written against behave as 7.x documents them on the
// installed Csound.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ZorvaneCsoundCompat.h"

#include <csound/csdl.h>

namespace
{

// Csound hands this back as its host data, which is how the plain C callbacks below reach the
// fixture's counts without globals.
struct Counters
{
    int inits = 0;
    int perfs = 0;
};

struct CountingOpcode
{
    // Csound treats an opcode's memory as starting with this header, so it has to stay the first
    // member.
    OPDS h;
};

int countInit(CSOUND* csound, void*)
{
    static_cast<Counters*>(csoundGetHostData(csound))->inits++;
    return 0;
}

int countPerf(CSOUND* csound, void*)
{
    static_cast<Counters*>(csoundGetHostData(csound))->perfs++;
    return 0;
}

// Each text is copied into the result before its message is popped, as the pointer belongs to the
// buffer. The buffer is empty afterwards, so a second call returns only newer messages.
std::string drainMessages(CSOUND* csound)
{
    std::string text;
    while (csoundGetMessageCnt(csound) > 0)
    {
        text += csoundGetFirstMessage(csound);
        csoundPopFirstMessage(csound);
    }
    return text;
}

class CsoundCompat : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time out of each other's
        // directory.
        dir = std::filesystem::temp_directory_path() /
              ("zorvane_compat_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        csd = (dir / "compat.csd").string();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before Csound opens it.
        std::ofstream(csd) << "<CsoundSynthesizer>\n<CsInstruments>\nksmps = 16\nnchnls = 1\n"
                              "0dbfs = 1\ninstr 1\n countOpcode\n aSig = 0.25\n out aSig\nendin\n"
                              "</CsInstruments>\n<CsScore>\ni1 0 1\n</CsScore>\n"
                              "</CsoundSynthesizer>\n";
        csound = csoundCreate(&counters, nullptr);
        csoundSetHostAudioIO(csound);
        csoundSetHostMIDIIO(csound);
        // The 0 keeps messages in the buffer only, without printing them as well.
        csoundCreateMessageBuffer(csound, 0);
        // "-n" turns sound output off and "-d" suppresses displays, so the tests need neither an
        // audio device nor a screen.
        csoundSetOption(csound, "-n");
        csoundSetOption(csound, "-d");
    }
    void TearDown() override
    {
        // The buffer belongs to the instance, so it has to go while the instance still exists.
        csoundDestroyMessageBuffer(csound);
        csoundDestroy(csound);
        std::filesystem::remove_all(dir);
    }

    std::filesystem::path dir;
    std::string csd;
    Counters counters;
    CSOUND* csound = nullptr;
};

TEST_F(CsoundCompat, CompileDoesNotStartAndStartFollowsWithoutComplaint)
{
    // The orchestra uses countOpcode, so it must be registered before the compile. The two empty
    // strings declare no outputs and no inputs.
    ASSERT_EQ(csoundAppendOpcode(csound, "countOpcode", sizeof(CountingOpcode), 0, "", "",
                                 countInit, countPerf, nullptr),
              0);
    const char* argv[] = {"csound", csd.c_str()};
    ASSERT_EQ(csoundCompile(csound, 2, argv), 0) << drainMessages(csound);
    EXPECT_EQ(csoundStart(csound), 0);
    EXPECT_EQ(drainMessages(csound).find("already"), std::string::npos);
    EXPECT_EQ(csoundGetKsmps(csound), 16u);

    // One control period of 16 samples starts the note and runs it once, hence one init and one
    // perf call below.
    ASSERT_EQ(csoundPerformKsmps(csound), 0);
    const MYFLT* spout = csoundGetSpout(csound);
    // With 0dbfs at 1 the sample keeps the value written in the orchestra.
    EXPECT_DOUBLE_EQ(spout[0], 0.25);
    EXPECT_EQ(counters.inits, 1);
    EXPECT_EQ(counters.perfs, 1);
}

TEST_F(CsoundCompat, ChannelPointerAndAsyncOrchestraCompile)
{
    ASSERT_EQ(csoundStart(csound), 0);
    // The chnset stands outside any instrument, so it runs as global code. With 0 as the last
    // argument it has run by the time the call returns, and the channel can be read at once.
    EXPECT_EQ(csoundCompileOrc(csound, "chnset 3, \"level\"\n", 0), 0);

    void* pointer = nullptr;
    ASSERT_EQ(csoundGetChannelPtr(csound, &pointer, "level",
                                  CSOUND_CONTROL_CHANNEL | CSOUND_INPUT_CHANNEL),
              0);
    ASSERT_NE(pointer, nullptr);
    // A control channel's pointer leads to a single MYFLT.
    EXPECT_DOUBLE_EQ(*static_cast<MYFLT*>(pointer), 3.0);
}

} // namespace
