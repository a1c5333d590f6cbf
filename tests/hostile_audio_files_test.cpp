// Audio files a page or an orchestra names for a table display: a FIFO, a device or a folder
// would block the host's main thread in the decoder for ever; only regular files within the
// limit are opened, and the rest are refused with a record.
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ProcessorFixtures.h"
#include "WidgetDescriptorFixtures.h"

namespace
{

using namespace zorvane_test;
using testing::HasSubstr;

TEST(HostileAudioFiles, SpecialFilesAreRefusedAndTheHostGoesOn)
{
    struct Case
    {
        const char* what;
        std::string file; // relative to the product folder unless absolute
        const char* why;
    };
    const Case cases[] = {
        {"a FIFO", "pipe.wav", "not a regular file"},
        {"a device", "/dev/zero", "not a regular file"},
        {"a folder", "folder.wav", "a directory"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const TestProduct product(makeOrchestraCsd(
            sectionWith(R"({"type": "genTable", "channel": "sample", "tableNumber": 3,
                            "file": "", "range": {"start": 0, "end": -1}})"),
            "giT ftgen 3, 0, 8, -2, 0\ninstr 1\nSFile chnget \"CSD_PATH\"\n"
            "zorvaneSet \"sample\", \"file\", " +
                (c.file[0] == '/' ? "\"" + c.file + "\"" : "strcat(SFile, \"/" + c.file + "\")") +
                "\nturnoff\nendin\n"));
        writeDescriptor(product.product, "genTable",
                        R"({"type": "genTable", "channel": "", "tableNumber": 1, "file": ""})");
        const std::string dir = product.product.productDir();
        ASSERT_EQ(::mkfifo((dir + "/pipe.wav").c_str(), 0600), 0);
        std::filesystem::create_directories(dir + "/folder.wav");
        std::shared_ptr<iplug::HostDriver> host = product.host();
        ASSERT_TRUE(zorvaneOf(*host).engine.setUp);
        host->process({}, 512);
        // The main side takes the request up in its idle call, which must return.
        auto returned = std::make_shared<std::promise<void>>();
        std::thread idle(
            [host, returned]
            {
                host->idle();
                returned->set_value();
            });
        const bool done =
            returned->get_future().wait_for(std::chrono::seconds(120)) == std::future_status::ready;
        if (!done)
        {
            idle.detach(); // blocked for good: the process ends with it
            FAIL() << "the host's idle call did not return";
        }
        idle.join();
        EXPECT_THAT(product.logText(), HasSubstr(std::string(" not read: ") + c.why));
    }
}

} // namespace
