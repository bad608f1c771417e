#pragma once

#include <QScrollArea>

// A settings container of the view family: a plain scroll area.
class CSettingsContainer : public QScrollArea {
    Q_OBJECT
public:
    explicit CSettingsContainer(QWidget* parent);
    ~CSettingsContainer() override;
};
