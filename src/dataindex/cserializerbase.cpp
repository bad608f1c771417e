/*
 * Registers the payload types whenever a serializer is constructed, so they are known before a
 * payload travels, and gives derived classes one way to replace an XML file.
 */
#include "dataindex/cserializerbase.h"

#include <QDomDocument>
#include <QSaveFile>
#include <QTextStream>

#include "dataindex/indexinfo.h"
#include "foundation/clogger.h"

CSerializerBase::CSerializerBase(QObject* parent) : QObject(parent) {
    registerFoundationMetaTypes();
    registerDataIndexMetaTypes();
}

CSerializerBase::~CSerializerBase() = default;

bool CSerializerBase::save(QString const& path, QDomDocument* document, QString* why) {
    if (!document) return false;
    auto failed = [&path, why](QString const& reason) {
        CV_LOG(LEVEL_WARNING, QStringLiteral("Cannot write file '%0': %1").arg(path, reason));
        if (why) *why = reason;
        return false;
    };
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return failed(file.errorString());
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    stream << document->toString(1);
    // Pushes the buffered text into the file first; otherwise the check below could miss a write
    // error.
    stream.flush();
    if (stream.status() != QTextStream::Ok || file.error() != QFileDevice::NoError) {
        const QString reason = file.errorString();
        // After cancelWriting, commit discards the temporary file and leaves the target alone. The
        // reason is fetched beforehand so that these calls cannot change it.
        file.cancelWriting();
        file.commit();
        return failed(reason);
    }
    if (!file.commit()) return failed(file.errorString());
    return true;
}
