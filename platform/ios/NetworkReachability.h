#pragma once

// Whether the network can be reached. Nothing is watched per frame.
class NetworkReachability
{
public:
    NetworkReachability() = default;
    ~NetworkReachability() = default;
    NetworkReachability(const NetworkReachability&) = delete;
    NetworkReachability& operator=(const NetworkReachability&) = delete;

    void update() {}
};
