#pragma once

#include <QDomElement>
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

#include "dataindex/cserializerbase.h"
#include "dataindex/errorcode.h"
#include "dataindex/serializertypes.h"

// Reader and marker of an add-on's file mapping: the XML file that a data package
// carries (named by the add-on's GUID text and ".index") and that an update or
// restore leaves in the add-on's folder.
class CFileMappingSerializer : public CSerializerBase {
    Q_OBJECT
public:
    explicit CFileMappingSerializer(QObject* parent = nullptr);
    ~CFileMappingSerializer() override;

    // The data version recorded in the root of the file at path; cycle 0, revision
    // 0, no backup and an invalid date when the file cannot be read or parsed, and then
    // cause (when given) says why, as readFailureCause() does; else it is emptied.
    FileMappingVersion deserializeToVersion(QString path, QString* cause = nullptr) const;

    // The file list: the entries of the simulator's element of the file mapping at path
    // (a simulator of "USER": the first element; no element of the simulator: no
    // entries), the content of a directory before the directory. Nothing when the file
    // cannot be read (taskError says why); taskCompleted otherwise.
    std::optional<QList<CopyFileInfo>> deserialize(QString const& path, QString const& simulator);
    // Why the last deserialize found no list, as the end of a sentence whose subject is
    // the file ("is 30000000 bytes long, more than 25165824 bytes", "is not well-formed
    // XML: ... at line 1, column 9"); empty after a read that succeeded.
    QString readFailureCause() const { return m_readFailureCause; }

public slots:
    // Marks the file mapping at the path (a QString) as a backup copy.
    void serialize(QVariant data) override;
    // Payload FileMappingSerializeInfo*; returns the file list as a QList<CopyFileInfo>,
    // or the bool false when the file cannot be read.
    QVariant deserialize(QVariant data) override;

signals:
    void error(ErrorCode::EErrorCode errorCode, QString message);
    // This class reports completion through its own signal of the same name.
    void taskCompleted();

private:
    void parseNode(QDomElement element, QString const& relativeDir, QString const& simulator,
                   QList<CopyFileInfo>* files) const;

    QString m_guid;
    QString m_readFailureCause;
};
