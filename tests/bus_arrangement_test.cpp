// A host layout narrower than the product's buses is refused: Csound's buffers keep the
// widths it was started with, and a narrower layout would interleave the channels wrongly.
#include <gtest/gtest.h>

#include "InProcessFactory.h"
#include "ProcessorFixtures.h"
#include "ZorvaneModule.h"

namespace
{

using namespace zorvane_test;
namespace v = iplug::vst3;

TEST(BusArrangement, OnlyTheProductsOwnWidthsAreAccepted)
{
    TestProduct product(makeOrchestraCsd(sectionWith(""),
                                         "instr 1\na1, a2 ins\nouts a1, a2\nendin\n",
                                         "ksmps = 32\nnchnls = 2\nnchnls_i = 2\n0dbfs = 1\n"));
    InProcessFactory factory(zorvane::describeFactory());
    vst3host::Instance instance(factory.get(), factory.classId());
    ASSERT_TRUE(instance.initialize(nullptr));
    v::SpeakerArrangement stereo = v::SpeakerArr::kStereo;
    v::SpeakerArrangement mono = v::SpeakerArr::kMono;
    EXPECT_EQ(instance.processor->setBusArrangements(&stereo, 1, &mono, 1), v::kResultFalse);
    EXPECT_EQ(instance.processor->setBusArrangements(&mono, 1, &stereo, 1), v::kResultFalse);
    EXPECT_EQ(instance.processor->setBusArrangements(&mono, 1, &mono, 1), v::kResultFalse);
    v::SpeakerArrangement arrangement = 0;
    ASSERT_EQ(instance.processor->getBusArrangement(v::kOutput, 0, arrangement), v::kResultOk);
    EXPECT_EQ(arrangement, v::SpeakerArr::kStereo); // what a refused host falls back to
    EXPECT_EQ(instance.processor->setBusArrangements(&stereo, 1, &stereo, 1), v::kResultTrue);
}

} // namespace
