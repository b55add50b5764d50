#pragma once
// Tells the objects that hold a pointer to a long-lived service (the traffic system, the vehicle
// navigation map) that the service is being destroyed. Owners register and unregister directly on
// listeners; the notifier does not own them.
#include <vector>

class DeleteNotifier
{
public:
    class IDeleteListener
    {
    public:
        virtual ~IDeleteListener() = default;
        virtual void onDeleted(DeleteNotifier* notifier) = 0;
    };

    DeleteNotifier() = default;
    DeleteNotifier(const DeleteNotifier&) = delete;
    DeleteNotifier& operator=(const DeleteNotifier&) = delete;
    // Tells every listener in registration order (one registered twice is told twice).
    virtual ~DeleteNotifier();

    void addListener(IDeleteListener* listener) { listeners.push_back(listener); }
    // Erases the first entry equal to listener; the rest keep their order.
    void removeListener(IDeleteListener* listener);

    std::vector<IDeleteListener*> listeners;
};
