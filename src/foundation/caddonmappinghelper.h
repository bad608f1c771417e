#pragma once

#include <QObject>

// Reserved for mapping helpers; carries nothing yet.
class CAddonMappingHelper : public QObject {
    Q_OBJECT
public:
    explicit CAddonMappingHelper(QObject* parent = nullptr);
    ~CAddonMappingHelper() override;
};
