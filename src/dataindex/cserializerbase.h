#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include "foundation/exception.h"

class QDomDocument;

// Base of the XML readers and writers. A serializer is made for one use and called
// synchronously in the caller's thread: every signal is emitted before the call
// returns. Payloads travel as pointers in the QVariant under their registered
// meta-type names (registerDataIndexMetaTypes()).
class CSerializerBase : public QObject {
    Q_OBJECT
public:
    explicit CSerializerBase(QObject* parent = nullptr);
    ~CSerializerBase() override;

    // Writes the document (one-space indentation, UTF-8) over the file at path. The
    // write goes to a temporary file that replaces the target only when complete,
    // so a failed write leaves the old file as it was. A failure is logged at level
    // 6 and returned, and why (when given) gets the system's reason; the document
    // stays the caller's.
    bool save(QString const& path, QDomDocument* document, QString* why = nullptr);

public slots:
    // Writes a file described by the payload.
    virtual void serialize(QVariant data) = 0;
    // Reads a file described by the payload and returns the result.
    virtual QVariant deserialize(QVariant data) = 0;

signals:
    void taskCompleted();
    void taskError(Exception error);
    void taskStopped();
};
