#pragma once

#include <QString>
#include <QWidget>

// The account panel of the view family: a titled widget that draws nothing yet.
class CAccountSettings : public QWidget {
    Q_OBJECT
public:
    CAccountSettings(QObject* parent, QString title);
    ~CAccountSettings() override;

    QString title() const;
    void paint();

private:
    QString m_title;
};
