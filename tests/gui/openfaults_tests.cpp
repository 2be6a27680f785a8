// Opening hostile and odd files through the program: every file the fuzzer
// once broke the core with, the malformed files of the BMP suite and a
// 60-byte file that claims 100000 x 100000 pixels. Each either opens as a
// document or ends in "Failed to open document." with no window, no
// document, no recent-file entry and no picture block left behind.
#include "apptest.h"

#include "../../platform/globalmem.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

struct HostileFile {
    std::string name;
    std::string path; // empty: made in the test
};
void PrintTo(const HostileFile& row, std::ostream* out)
{
    *out << row.name;
}

std::vector<HostileFile> HostileFiles()
{
    std::vector<HostileFile> files{{"claims_100000_by_100000", ""}};
    const fs::path kept = fs::path(__FILE__).parent_path().parent_path() / "fuzz-regressions";
    const fs::path bad = fs::path(IMAGORA_TESTDATA) / "bmpsuite" / "b";
    for (const fs::path& folder : {kept, bad}) {
        std::error_code error;
        std::vector<HostileFile> found;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".bmp")
                continue;
            std::string name = folder.filename().string() + "_" + entry.path().stem().string();
            std::replace_if(
                name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
            found.push_back({name, entry.path().string()});
        }
        std::sort(found.begin(), found.end(),
                  [](const HostileFile& a, const HostileFile& b) { return a.name < b.name; });
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

} // namespace

class OpenFaultTest : public AppTest, public ::testing::WithParamInterface<HostileFile> {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        ASSERT_TRUE(Start());
    }

    // The 60-byte file: a 40-byte header for 100000 x 100000 at 24 bits and
    // six bytes of pixels.
    std::string WriteClaim()
    {
        QByteArray bytes(60, '\0');
        const auto put = [&bytes](int offset, std::uint32_t value, int size) {
            std::memcpy(bytes.data() + offset, &value, std::size_t(size));
        };
        bytes[0] = 'B';
        bytes[1] = 'M';
        put(2, 60, 4);
        put(10, 54, 4);
        put(14, 40, 4);
        put(18, 100000, 4);
        put(22, 100000, 4);
        put(26, 1, 2);
        put(28, 24, 2);
        const std::string path = Path("claim.bmp");
        QFile file(QString::fromStdString(path));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
};

TEST_P(OpenFaultTest, OpensOrFailsCleanly)
{
    // A copy under a .bmp name in the test's folder, so the extension
    // never decides.
    std::string path = GetParam().path;
    if (path.empty()) {
        path = WriteClaim();
    } else {
        const std::string copy = Path("hostile.bmp");
        ASSERT_TRUE(QFile::copy(QString::fromStdString(path), QString::fromStdString(copy)));
        path = copy;
    }
    const std::int64_t blocks = GlobalLiveBlocks();
    const int recent = m_app->GetRecentFileList()->GetCount();

    CPictavoDoc* document = OpenThroughDialog(path);
    if (document) {
        EXPECT_TRUE(m_boxes.texts.empty()) << m_boxes.Last();
        EXPECT_EQ(Documents().size(), 1u);
        EXPECT_NE(document->m_image.GetDibHandle(), nullptr);
        // What opens can be drawn and closed again.
        QCoreApplication::processEvents();
        ASSERT_TRUE(Send(ID_FILE_CLOSE));
    } else {
        ASSERT_FALSE(m_boxes.texts.empty());
        EXPECT_EQ(m_boxes.Last(), "Failed to open document.");
        EXPECT_TRUE(Documents().empty());
        EXPECT_TRUE(Frame()->GetChildFrames().empty());
        EXPECT_EQ(m_app->GetRecentFileList()->GetCount(), recent) << "a file that fails is not remembered";
    }
    FlushDeletes();
    EXPECT_TRUE(Documents().empty());
    EXPECT_EQ(GlobalLiveBlocks(), blocks);
}

INSTANTIATE_TEST_SUITE_P(Files, OpenFaultTest, ::testing::ValuesIn(HostileFiles()),
                         [](const auto& row) { return row.param.name; });
