#pragma once

#include <QCoreApplication>
#include <QObject>

// Program-wide singletons belong to the application object and its thread, also
// when a worker thread happens to ask for one first: their timers, network managers
// and queued signals then live on the GUI thread, and they go with the application.
class CApplicationObject {
public:
    template <typename T>
    static T* adopt(T* object) {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            if (object->thread() != app->thread()) object->moveToThread(app->thread());
            object->setParent(app);
        }
        return object;
    }
};
