#pragma once

#include <QWidget>

class CAccountSettings;
class QVBoxLayout;

// A settings panel of the view family that can hold the account panel.
class CSettingsInnerWidget : public QWidget {
    Q_OBJECT
public:
    explicit CSettingsInnerWidget(QObject* parent);
    ~CSettingsInnerWidget() override;

    // Puts a vertical layout on the widget holding an account panel titled "Account".
    void initializeStyle();
    CAccountSettings* accountPanel() const;

private:
    QVBoxLayout* m_layout = nullptr;
    CAccountSettings* m_accountPanel = nullptr;
};
