#pragma once
// The serial line of the simulated indicator: a pseudo-terminal pair whose slave side is
// published under a path of the user's choice.

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

enum class LinkResult { kOk, kOpenFailed, kLinkFailed };

// Owns both descriptors and the symbolic link. The slave stays open for the object's life, so
// a reader (the station) may open and close the link any number of times without the line
// hanging up. The destructor removes the link if it still points to this slave.
class PtyLink {
public:
    PtyLink() = default;
    ~PtyLink();
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    // Opens the pair, makes the slave raw (8N1, no echo, no flow control) and points link at
    // the slave's device path. An existing symbolic link at that path is replaced; any other
    // file there makes the call fail.
    LinkResult Open(const std::string& link);

    const std::string& SlavePath() const { return m_slavePath; }

    // Writes one frame to the line. When nobody has read the earlier frames (more than
    // backlogLimit bytes waiting) they are dropped first, so a reader that comes later starts
    // with fresh frames and the writer never blocks. False when the write failed.
    bool Send(const std::uint8_t* data, std::size_t size, std::size_t backlogLimit);

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
    std::string m_link;
};

}  // namespace sim
