#pragma once

#include <QObject>

// A welcome-screen object of the view family; nothing beyond the object itself.
class CWelcomeScreen : public QObject {
    Q_OBJECT
public:
    explicit CWelcomeScreen(QObject* parent);
    ~CWelcomeScreen() override;
};
