#include "AlsaFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace alsa_fixture {
namespace {

    std::string& DirStorage()
    {
        static std::string dir;
        return dir;
    }

    std::string FilePcm(const std::string& name, const std::string& file)
    {
        return "pcm." + name + " { type file; slave.pcm \"null\"; format \"raw\"; file \"" + file + "\" }\n";
    }

    class AlsaEnvironment : public testing::Environment {
    public:
        void SetUp() override
        {
            char pattern[] = "/tmp/sonbrel-alsa-XXXXXX";
            ASSERT_NE(mkdtemp(pattern), nullptr);
            DirStorage() = pattern;
            const std::string config = Path("asound.conf");
            std::ofstream out(config);
            out << FilePcm("capture", Path("capture.raw")) << FilePcm("!default", Path("default.raw"))
                << FilePcm("full", "/dev/full") << FilePcm("nodir", Path("nodir/never.raw"))
                << FilePcm("later", Path("later/later.raw"))
                << FilePcm("piped", "|echo $$ > " + Path("piped.pid") + "; exec cat > " + Path("piped.raw"))
                << "pcm.noserver { type pulse; server \"unix:" << Path("nothing.sock") << "\" }\n";
            out.close();
            ASSERT_TRUE(out) << config;
            setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + config).c_str(), 1);
        }

        void TearDown() override
        {
            std::error_code ignored;
            std::filesystem::remove_all(DirStorage(), ignored);
        }
    };

    [[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new AlsaEnvironment);

} // namespace

const std::string& Dir() { return DirStorage(); }

std::string Path(const std::string& name) { return DirStorage() + "/" + name; }

std::vector<int16_t> ReadSamples(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i]
            = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    return samples;
}

StderrCapture::StderrCapture()
    : path_(Path("stderr-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".txt"))
{
    std::fflush(stderr);
    saved_ = dup(2);
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
}

StderrCapture::~StderrCapture()
{
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
}

std::vector<std::string> StderrCapture::Lines() const
{
    std::fflush(stderr);
    std::ifstream in(path_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

} // namespace alsa_fixture
