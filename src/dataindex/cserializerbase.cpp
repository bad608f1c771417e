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

bool CSerializerBase::save(QString const& path, QDomDocument* document) {
    if (!document) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        CV_LOG(LEVEL_WARNING, QStringLiteral("Cannot write file '%0': %1").arg(path, file.errorString()));
        return false;
    }
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    stream << document->toString(1);
    stream.flush();
    if (stream.status() != QTextStream::Ok || file.error() != QFileDevice::NoError) {
        const QString reason = file.errorString();
        file.cancelWriting();
        file.commit();
        CV_LOG(LEVEL_WARNING, QStringLiteral("Cannot write file '%0': %1").arg(path, reason));
        return false;
    }
    if (!file.commit()) {
        CV_LOG(LEVEL_WARNING, QStringLiteral("Cannot write file '%0': %1").arg(path, file.errorString()));
        return false;
    }
    return true;
}
