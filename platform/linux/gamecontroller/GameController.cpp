/*
 * Keeps the list of connected controllers and announces each change to it through the default
 * notification centre. Handlers run inside connect and disconnect, before these return, so the
 * list is updated first and already shows the new state to them.
 */
#include "platform/linux/gamecontroller/GameController.h"

#include "platform/linux/foundation/NSNotificationCenter.h"

#include <algorithm>

const char* const GCControllerDidConnectNotification = "GCControllerDidConnectNotification";
const char* const GCControllerDidDisconnectNotification = "GCControllerDidDisconnectNotification";

// Only a flag for callers to ask about; connecting does not look at it.
bool GCController::s_available = true;
std::vector<GCController*> GCController::s_controllers;

GCController* GCController::connect(const char* vendorName)
{
    // Owned here until the list has taken the pointer, so a failed push_back does not leak the
    // controller.
    std::unique_ptr<GCController> controller(new GCController());
    if (vendorName != nullptr) {
        controller->m_hasVendorName = true;
        controller->m_vendorName = vendorName;
    }
    s_controllers.push_back(controller.get());
    GCController* connected = controller.release();
    NSNotificationCenter::defaultCenter().postNotification(GCControllerDidConnectNotification, connected);
    return connected;
}

void GCController::disconnect(GCController* controller)
{
    // A null, unknown or already disconnected pointer is only compared, never followed, and
    // nothing is posted for it.
    auto it = std::find(s_controllers.begin(), s_controllers.end(), controller);
    if (it == s_controllers.end())
        return;
    s_controllers.erase(it);
    NSNotificationCenter::defaultCenter().postNotification(GCControllerDidDisconnectNotification, controller);
    delete controller;
}

void GCController::disconnectAll()
{
    // Reads the list afresh each time, newest first, because a handler may itself connect or
    // disconnect controllers.
    while (!s_controllers.empty())
        disconnect(s_controllers.back());
}

void GCController::pressPause()
{
    if (m_pausedHandler != nullptr)
        m_pausedHandler(this);
}
