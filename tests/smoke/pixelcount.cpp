// Helper of the smoke test: writes 24-bit BMP pictures, and reads binary PPM
// screenshots.
//   pixelcount write FILE.bmp W H R G B [R2 G2 B2]   (the right half in the
//                                                     second colour)
//   pixelcount count FILE.ppm R G B [X Y W H]       (prints the number of
//                                                     pixels of the colour)
//   pixelcount box FILE.ppm R G B                   (prints "X Y W H" around
//                                                     them, or fails)
//   pixelcount button FILE.ppm COMMAND              (prints the centre "X Y"
//                                                     of that tool-bar button's
//                                                     picture, or fails)
//   pixelcount diff A.ppm B.ppm X Y W H             (prints the number of
//                                                     pixels that differ there)
#include "../../res/pictures.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Appends the lowest byte first whatever the machine's own byte order: 54 in four bytes becomes
// 54, 0, 0, 0. At most four bytes may be asked for, as the value has 32 bits.
void PutLittleEndian(std::vector<unsigned char>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Each part is meant to be 0 to 255. Nothing clamps them: a part outside that range matches no
// pixel of a screenshot, and WriteBmp keeps only its low eight bits.
struct CColour {
    int red, green, blue;
};

int WriteBmp(const char* path, int width, int height, CColour left, CColour right)
{
    // BMP rows are filled up to a multiple of four bytes: 5 pixels take 15 bytes, and the stride
    // is 18 / 4 * 4 = 16.
    const int stride = (width * 3 + 3) / 4 * 4;
    std::vector<unsigned char> file;
    file.push_back('B');
    file.push_back('M');
    // The 14 bytes of the file header and the 40 of the information header come before the pixels,
    // which gives the 54 here and in the offset below.
    PutLittleEndian(file, std::uint32_t(54 + stride * height), 4);
    PutLittleEndian(file, 0, 4);
    PutLittleEndian(file, 54, 4);
    PutLittleEndian(file, 40, 4);
    PutLittleEndian(file, std::uint32_t(width), 4);
    PutLittleEndian(file, std::uint32_t(height), 4);
    PutLittleEndian(file, 1, 2);
    PutLittleEndian(file, 24, 2);
    // The last six header fields: only the second, the size of the pixel data, is set. A zero in
    // the first means no compression.
    for (int i = 0; i < 6; ++i)
        PutLittleEndian(file, i == 1 ? std::uint32_t(stride * height) : 0, 4);
    // A positive height means that rows are stored from the bottom up; as all the rows are alike,
    // the order makes no difference here.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // With an odd width the right part is the larger one: of 5 columns, 0 and 1 are left,
            // 2 to 4 right.
            const CColour& colour = x < width / 2 ? left : right;
            file.push_back(static_cast<unsigned char>(colour.blue));
            file.push_back(static_cast<unsigned char>(colour.green));
            file.push_back(static_cast<unsigned char>(colour.red));
        }
        for (int pad = width * 3; pad < stride; ++pad)
            file.push_back(0);
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    // A file that could not be opened leaves the stream in a failed state, which gives exit code
    // 1.
    return out ? 0 : 1;
}

// Reads the next header number of a PPM, skipping blanks and comments.
bool ReadNumber(std::istream& in, long& value)
{
    int c = in.get();
    // A comment runs to the end of its line, and several may follow each other. At the end of the
    // file the loop stops and the digit check below fails.
    while (c == '#' || std::isspace(c)) {
        if (c == '#')
            while (c != '\n' && c != EOF)
                c = in.get();
        c = in.get();
    }
    if (!std::isdigit(c))
        return false;
    value = 0;
    while (std::isdigit(c)) {
        value = value * 10 + (c - '0');
        // The character after the number is consumed too. ReadPpm depends on this: a single blank
        // parts the last header number from the pixels, so reading goes on at the first pixel
        // byte.
        c = in.get();
    }
    return true;
}

struct CScreenshot {
    long width = 0;
    long height = 0;
    // Three bytes per pixel, red first, in rows from the top down and without padding.
    std::vector<unsigned char> pixels;

    // Does not check the place: callers must keep x and y inside the picture.
    bool Is(long x, long y, CColour colour) const
    {
        const unsigned char* p = &pixels[std::size_t((y * width + x) * 3)];
        return p[0] == colour.red && p[1] == colour.green && p[2] == colour.blue;
    }
};

bool ReadPpm(const char* path, CScreenshot& shot)
{
    std::ifstream in(path, std::ios::binary);
    char magic[2] = {};
    in.read(magic, 2);
    long maximum = 0;
    // The conditions run from left to right, so the numbers are read in the header's order: width,
    // height, maximum. A maximum of 255 means one byte for each part of a colour.
    if (!in || magic[0] != 'P' || magic[1] != '6' || !ReadNumber(in, shot.width) || !ReadNumber(in, shot.height)
        || !ReadNumber(in, maximum) || maximum != 255 || shot.width <= 0 || shot.height <= 0) {
        std::cerr << "not an 8-bit binary PPM: " << path << "\n";
        return false;
    }
    shot.pixels.resize(std::size_t(shot.width * shot.height * 3));
    in.read(reinterpret_cast<char*>(shot.pixels.data()), std::streamsize(shot.pixels.size()));
    // A file with too few pixel bytes puts the stream in a failed state and is refused here.
    return bool(in);
}

// The area is clipped to the picture: x0 = -5 with w = 10 counts columns 0 to 4. A count of zero
// is still a success; the answer is in the output.
int CountColour(const CScreenshot& shot, CColour colour, long x0, long y0, long w, long h)
{
    long count = 0;
    for (long y = std::max(0L, y0); y < std::min(shot.height, y0 + h); ++y)
        for (long x = std::max(0L, x0); x < std::min(shot.width, x0 + w); ++x)
            count += shot.Is(x, y, colour);
    std::cout << count << "\n";
    return 0;
}

int BoundingBox(const CScreenshot& shot, CColour colour)
{
    // Starts as an inside-out box that the first matching pixel sets right; if right is still -1
    // afterwards, no pixel matched.
    long left = shot.width, top = shot.height, right = -1, bottom = -1;
    for (long y = 0; y < shot.height; ++y)
        for (long x = 0; x < shot.width; ++x)
            if (shot.Is(x, y, colour)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0)
        return 1;
    // Both edges belong to the box, hence the 1: columns 3 to 7 are 5 wide.
    std::cout << left << " " << top << " " << right - left + 1 << " " << bottom - top + 1 << "\n";
    return 0;
}

// Finds the button's picture drawn unscaled: every opaque pixel of the
// picture in its own colour, and the face of the button around them.
int FindButton(const CScreenshot& shot, unsigned command)
{
    const CPicture* picture = FindButtonPicture(command);
    // An unknown command gives 2, to tell it from a picture that is not on the screen, which gives
    // 1.
    if (!picture)
        return 2;
    // Only places where the whole picture fits are tried, so Is stays inside the screenshot; a
    // picture larger than the screenshot is never found.
    for (long y = 0; y + picture->nHeight <= shot.height; ++y)
        for (long x = 0; x + picture->nWidth <= shot.width; ++x) {
            bool match = true;
            // Both loops stop at the first pixel that does not fit, which keeps the search of a
            // whole screen short.
            for (int row = 0; match && row < picture->nHeight; ++row)
                for (int column = 0; match && column < picture->nWidth; ++column) {
                    // A negative value marks a transparent pixel; otherwise red is in bits 16 to
                    // 23, green in 8 to 15 and blue in 0 to 7.
                    const std::int32_t colour = PictureColour(picture->rows[std::size_t(row)][column]);
                    if (colour >= 0)
                        match = shot.Is(x + column, y + row,
                                        CColour{(colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF});
                    else // the button's face shows through: never the black of an empty screen
                        match = !shot.Is(x + column, y + row, CColour{0, 0, 0});
                }
            if (match) {
                // The first match wins, searching row by row from the top. A picture 16 wide found
                // at x = 10 gives 10 + 8 = 18.
                std::cout << x + picture->nWidth / 2 << " " << y + picture->nHeight / 2 << "\n";
                return 0;
            }
        }
    return 1;
}

int CountDifferences(const CScreenshot& a, const CScreenshot& b, long x0, long y0, long w, long h)
{
    // Pictures of different sizes cannot be compared: this fails without printing a number.
    if (a.width != b.width || a.height != b.height)
        return 1;
    long count = 0;
    for (long y = std::max(0L, y0); y < std::min(a.height, y0 + h); ++y)
        for (long x = std::max(0L, x0); x < std::min(a.width, x0 + w); ++x) {
            const std::size_t at = std::size_t((y * a.width + x) * 3);
            // A pixel counts once, however many of its three parts differ.
            count += a.pixels[at] != b.pixels[at] || a.pixels[at + 1] != b.pixels[at + 1]
                     || a.pixels[at + 2] != b.pixels[at + 2];
        }
    std::cout << count << "\n";
    return 0;
}

// Reads three arguments from the given place on; main checks their number before it calls this.
// Text that is not a number reads as 0.
CColour ColourAt(char** argv)
{
    return CColour{std::atoi(argv[0]), std::atoi(argv[1]), std::atoi(argv[2])};
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    // argc counts the program's name and the command as well: 8 means six operands, 11 those and a
    // second colour. Without one, both halves get the first.
    if (command == "write" && (argc == 8 || argc == 11))
        return WriteBmp(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), ColourAt(argv + 5),
                        argc == 11 ? ColourAt(argv + 8) : ColourAt(argv + 5));
    CScreenshot shot;
    if (command == "count" && (argc == 6 || argc == 10)) {
        if (!ReadPpm(argv[2], shot))
            return 1;
        if (argc == 10)
            return CountColour(shot, ColourAt(argv + 3), std::atol(argv[6]), std::atol(argv[7]), std::atol(argv[8]),
                               std::atol(argv[9]));
        return CountColour(shot, ColourAt(argv + 3), 0, 0, shot.width, shot.height);
    }
    if (command == "box" && argc == 6)
        return ReadPpm(argv[2], shot) ? BoundingBox(shot, ColourAt(argv + 3)) : 1;
    if (command == "button" && argc == 4)
        return ReadPpm(argv[2], shot) ? FindButton(shot, unsigned(std::atoi(argv[3]))) : 1;
    CScreenshot other;
    if (command == "diff" && argc == 8)
        return ReadPpm(argv[2], shot) && ReadPpm(argv[3], other) ? CountDifferences(
                   shot, other, std::atol(argv[4]), std::atol(argv[5]), std::atol(argv[6]), std::atol(argv[7]))
                                                                 : 1;
    std::cerr << "usage: pixelcount write FILE.bmp W H R G B [R2 G2 B2] | count FILE.ppm R G B [X Y W H]\n"
                 "       | box FILE.ppm R G B | button FILE.ppm COMMAND | diff A.ppm B.ppm X Y W H\n";
    // Reached when the command is unknown or has the wrong number of arguments.
    return 2;
}
