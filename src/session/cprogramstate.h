#pragma once

#include <QObject>

// Base of the states fetched from the server (the user session, the current cycle).
class CProgramState : public QObject {
    Q_OBJECT
public:
    explicit CProgramState(QObject* parent);
    ~CProgramState() override;

    virtual void initialize() = 0;

    // 1 after a successful fetch, 0 before and after a failed one.
    int status() const { return m_status; }
    void setStatus(int status) { m_status = status; }

private:
    int m_status = 0;
};
