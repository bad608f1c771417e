#pragma once

#include <QObject>

// Reserved for navigation data management; carries nothing yet.
class CNavdataManager : public QObject {
    Q_OBJECT
public:
    ~CNavdataManager() override;
};
