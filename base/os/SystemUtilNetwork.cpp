/*
 * Looks up a host name and hands back the first IPv4 address found, in network byte order as
 * sockaddr_in stores it. On failure the caller's address stays untouched.
 */
#include "base/os/SystemUtil.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

bool SystemUtil::resolveHostIPv4(const char* hostName, uint32_t& address)
{
    if (hostName == nullptr)
        return false;
    addrinfo* results = nullptr;
    if (getaddrinfo(hostName, nullptr, nullptr, &results) != 0)
        return false;
    bool found = false;
    for (const addrinfo* entry = results; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr != nullptr) {
            address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
            found = true;
            break;
        }
    }
    // Reached with or without a match, so the list is freed on both paths.
    freeaddrinfo(results);
    return found;
}
