#include "sim/wda/SimAfc.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace tavrin::sim {
namespace {

constexpr std::string_view kMagic = "CFA6LPAA";
constexpr std::size_t kHeaderSize = 40;
// A packet is read whole before it is served: one larger than this ends the conversation.
constexpr std::uint64_t kLargestPacket = 16U * 1024U * 1024U;

enum Operation : std::uint64_t {
    Status = 0x01,
    Data = 0x02,
    ReadDirectory = 0x03,
    RemovePath = 0x08,
    MakeDirectory = 0x09,
    FileInfo = 0x0a,
    FileOpen = 0x0d,
    FileOpenResult = 0x0e,
    FileRead = 0x0f,
    FileWrite = 0x10,
    FileClose = 0x14,
    RemovePathAndContents = 0x22,
};

enum Error : std::uint64_t {
    Success = 0,
    InvalidArgument = 7,
    ObjectNotFound = 8,
    ObjectIsDirectory = 9,
    Unsupported = 15,
};

std::uint64_t readLittle64(std::string_view bytes, std::size_t at)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i)
        value |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(bytes[at + i])) << (8 * i);
    return value;
}

std::string little64(std::uint64_t value)
{
    std::string bytes(8, '\0');
    for (std::size_t i = 0; i < 8; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    return bytes;
}

// A path argument, with or without its closing NUL, made absolute inside the container.
std::string pathOf(std::string_view argument)
{
    while (!argument.empty() && argument.back() == '\0')
        argument.remove_suffix(1);
    std::string path(argument);
    if (path.empty() || path.front() != '/')
        path.insert(path.begin(), '/');
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string parentOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool isInside(const std::string& path, const std::string& folder)
{
    return path == folder || path.starts_with(folder == "/" ? folder : folder + "/");
}

class AfcService final : public PortService {
public:
    explicit AfcService(std::shared_ptr<SimContainer> container) : container_(std::move(container)) {}

    PortServiceOutput received(std::span<const std::uint8_t> bytes) override
    {
        pending_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        std::string answers;
        while (pending_.size() >= kHeaderSize) {
            const std::string_view view(pending_);
            const std::uint64_t whole = readLittle64(view, 8);
            const std::uint64_t header = readLittle64(view, 16);
            if (view.substr(0, kMagic.size()) != kMagic || header < kHeaderSize || whole < header || whole > kLargestPacket)
                return {std::vector<std::uint8_t>(answers.begin(), answers.end()), true};
            if (pending_.size() < whole)
                break;
            const std::uint64_t number = readLittle64(view, 24);
            const std::uint64_t operation = readLittle64(view, 32);
            answers += serve(number, operation, view.substr(kHeaderSize, header - kHeaderSize),
                             view.substr(header, whole - header));
            pending_.erase(0, whole);
        }
        return {std::vector<std::uint8_t>(answers.begin(), answers.end()), false};
    }

private:
    static std::string packet(std::uint64_t number, std::uint64_t operation, const std::string& arguments,
                              const std::string& data = {})
    {
        const std::uint64_t header = kHeaderSize + arguments.size();
        return std::string(kMagic) + little64(header + data.size()) + little64(header) + little64(number) +
               little64(operation) + arguments + data;
    }
    static std::string status(std::uint64_t number, std::uint64_t error)
    {
        return packet(number, Status, little64(error));
    }

    std::string serve(std::uint64_t number, std::uint64_t operation, std::string_view arguments, std::string_view data)
    {
        std::lock_guard guard(container_->lock);
        auto& files = container_->files;
        auto& folders = container_->folders;
        switch (operation) {
        case ReadDirectory: {
            const std::string folder = pathOf(arguments);
            if (!folders.contains(folder))
                return status(number, files.contains(folder) ? InvalidArgument : ObjectNotFound);
            std::string names = std::string(".") + '\0' + ".." + '\0';
            for (const auto& [path, bytes] : files) {
                if (parentOf(path) == folder)
                    names += nameOf(path) + '\0';
            }
            for (const std::string& path : folders) {
                if (path != "/" && parentOf(path) == folder)
                    names += nameOf(path) + '\0';
            }
            return packet(number, Data, {}, names);
        }
        case RemovePath:
        case RemovePathAndContents: {
            const std::string path = pathOf(arguments);
            if (files.erase(path) > 0)
                return status(number, Success);
            if (!folders.contains(path) || path == "/")
                return status(number, ObjectNotFound);
            const bool empty = std::none_of(files.begin(), files.end(),
                                            [&](const auto& file) { return isInside(file.first, path); });
            if (!empty && operation == RemovePath)
                return status(number, InvalidArgument);
            std::erase_if(files, [&](const auto& file) { return isInside(file.first, path); });
            std::erase_if(folders, [&](const std::string& folder) { return isInside(folder, path); });
            return status(number, Success);
        }
        case MakeDirectory: {
            const std::string path = pathOf(arguments);
            if (files.contains(path))
                return status(number, InvalidArgument);
            for (std::string at = path; at != "/"; at = parentOf(at))
                folders.insert(at);
            return status(number, Success);
        }
        case FileInfo: {
            const std::string path = pathOf(arguments);
            const auto file = files.find(path);
            if (file == files.end() && !folders.contains(path))
                return status(number, ObjectNotFound);
            const std::string size = std::to_string(file != files.end() ? file->second.size() : 0);
            const std::string kind = file != files.end() ? "S_IFREG" : "S_IFDIR";
            return packet(number, Data, {}, std::string("st_size") + '\0' + size + '\0' + "st_ifmt" + '\0' + kind + '\0');
        }
        case FileOpen: {
            if (arguments.size() < 8)
                return status(number, InvalidArgument);
            const std::uint64_t mode = readLittle64(arguments, 0);
            const std::string path = pathOf(arguments.substr(8));
            if (folders.contains(path))
                return status(number, ObjectIsDirectory);
            if (!folders.contains(parentOf(path)))
                return status(number, ObjectNotFound);
            const bool exists = files.contains(path);
            // Modes 1 (read) needs the file; 3 and 4 truncate it; the others keep or create it.
            if (mode == 1 && !exists)
                return status(number, ObjectNotFound);
            if (mode == 3 || mode == 4 || !exists)
                files[path].clear();
            const std::uint64_t handle = nextHandle_++;
            open_[handle] = {path, mode == 5 || mode == 6 ? files[path].size() : 0};
            return packet(number, FileOpenResult, little64(handle));
        }
        case FileWrite:
        case FileRead:
        case FileClose: {
            const auto open = arguments.size() >= 8 ? open_.find(readLittle64(arguments, 0)) : open_.end();
            if (open == open_.end())
                return status(number, InvalidArgument);
            std::string& bytes = files[open->second.path];
            if (operation == FileClose) {
                open_.erase(open);
                return status(number, Success);
            }
            std::size_t& at = open->second.offset;
            if (operation == FileWrite) {
                bytes.resize(std::max(bytes.size(), at + data.size()));
                bytes.replace(at, data.size(), data);
                at += data.size();
                return status(number, Success);
            }
            if (arguments.size() < 16)
                return status(number, InvalidArgument);
            const std::string read = bytes.substr(std::min(at, bytes.size()), readLittle64(arguments, 8));
            at += read.size();
            return packet(number, Data, {}, read);
        }
        default:
            return status(number, Unsupported);
        }
    }

    struct OpenFile {
        std::string path;
        std::size_t offset = 0;
    };

    std::shared_ptr<SimContainer> container_;
    std::string pending_;
    std::map<std::uint64_t, OpenFile> open_;
    std::uint64_t nextHandle_ = 1;
};

} // namespace

std::unique_ptr<PortService> afcService(std::shared_ptr<SimContainer> container)
{
    return std::make_unique<AfcService>(std::move(container));
}

} // namespace tavrin::sim
