// Helper of the smoke test: writes a uniform 24-bit BMP, and counts the
// pixels of one colour in a binary PPM screenshot.
//   pixelcount write FILE.bmp WIDTH HEIGHT R G B
//   pixelcount count FILE.ppm R G B      (prints the count)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

void PutLittleEndian(std::vector<unsigned char>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

int WriteBmp(const char* path, int width, int height, int red, int green, int blue)
{
    const int stride = (width * 3 + 3) / 4 * 4;
    std::vector<unsigned char> file;
    file.push_back('B');
    file.push_back('M');
    PutLittleEndian(file, std::uint32_t(54 + stride * height), 4);
    PutLittleEndian(file, 0, 4);
    PutLittleEndian(file, 54, 4);
    PutLittleEndian(file, 40, 4);
    PutLittleEndian(file, std::uint32_t(width), 4);
    PutLittleEndian(file, std::uint32_t(height), 4);
    PutLittleEndian(file, 1, 2);
    PutLittleEndian(file, 24, 2);
    for (int i = 0; i < 6; ++i)
        PutLittleEndian(file, i == 1 ? std::uint32_t(stride * height) : 0, 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            file.push_back(static_cast<unsigned char>(blue));
            file.push_back(static_cast<unsigned char>(green));
            file.push_back(static_cast<unsigned char>(red));
        }
        for (int pad = width * 3; pad < stride; ++pad)
            file.push_back(0);
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return out ? 0 : 1;
}

// Reads the next header number of a PPM, skipping blanks and comments.
bool ReadNumber(std::istream& in, long& value)
{
    int c = in.get();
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
        c = in.get();
    }
    return true;
}

int CountColour(const char* path, int red, int green, int blue)
{
    std::ifstream in(path, std::ios::binary);
    char magic[2] = {};
    in.read(magic, 2);
    long width = 0, height = 0, maximum = 0;
    if (!in || magic[0] != 'P' || magic[1] != '6' || !ReadNumber(in, width) || !ReadNumber(in, height)
        || !ReadNumber(in, maximum) || maximum != 255) {
        std::cerr << "not an 8-bit binary PPM: " << path << "\n";
        return 1;
    }
    std::vector<unsigned char> pixels(std::size_t(width * height * 3));
    in.read(reinterpret_cast<char*>(pixels.data()), std::streamsize(pixels.size()));
    long count = 0;
    for (std::size_t i = 0; i + 2 < pixels.size(); i += 3)
        count += pixels[i] == red && pixels[i + 1] == green && pixels[i + 2] == blue;
    std::cout << count << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 8 && std::strcmp(argv[1], "write") == 0)
        return WriteBmp(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]),
                        std::atoi(argv[7]));
    if (argc == 6 && std::strcmp(argv[1], "count") == 0)
        return CountColour(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    std::cerr << "usage: pixelcount write FILE.bmp W H R G B | pixelcount count FILE.ppm R G B\n";
    return 2;
}
