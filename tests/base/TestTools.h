// Helpers of the base tests that talk to peer programs: files for them and their output.
#pragma once

#include <cstdio>
#include <string>
#include <unistd.h>

// Writes the bytes to dir/name and returns the path.
inline std::string writeBytes(const std::string& dir, const std::string& name, const std::string& bytes)
{
    std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

// Standard output of a shell command; empty when it could not run.
inline std::string runCommand(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

// What a descriptor of this process refers to ("socket:[inode]", a path, ...); empty when closed.
inline std::string descriptorTarget(int descriptor)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    char target[4096];
    ssize_t n = readlink(link, target, sizeof target);
    return n > 0 ? std::string(target, (size_t)n) : std::string();
}

// Whether a program started from here (a shell, then ls) still holds a descriptor on the target.
inline bool childInherits(const std::string& target)
{
    std::string listing = runCommand("ls -l /proc/self/fd");
    return !target.empty() && listing.find("-> " + target + "\n") != std::string::npos;
}
