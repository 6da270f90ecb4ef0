#pragma once
// Tightly packed I420 pictures for the wireless tests' senders: a grey ramp along each row that
// moves by one step per picture, so a frame shows where its rows start and which picture it is.
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <vector>

namespace tavrin::test {

inline void writeGreyRampPictures(const std::filesystem::path& file, int width, int height, int pictures)
{
    std::ofstream out(file, std::ios::binary);
    std::vector<char> picture(std::size_t(width) * height * 3 / 2, char(128));
    for (int frame = 0; frame < pictures; ++frame) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture[std::size_t(y) * width + x] = char(16 + (x + y + frame) % 200);
        out.write(picture.data(), std::streamsize(picture.size()));
    }
}

} // namespace tavrin::test
