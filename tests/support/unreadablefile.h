#pragma once

// A file this process cannot read: mode 000 while the object lives. Root reads such a
// file all the same, so for root the calling thread also drops, from its effective
// set, the capabilities that pass over file modes (Linux keeps capabilities per
// thread; they stay permitted and come back when the object goes). Code run in this
// thread then meets EACCES as an account without root does.

#include <QFile>
#include <QString>

#include <unistd.h>

#if defined(__linux__)
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

namespace cvtest {

class UnreadableFile {
public:
    explicit UnreadableFile(QString const& path) : m_path(path), m_mode(QFile::permissions(path)) {
        if (!QFile::setPermissions(path, QFileDevice::Permissions())) return;
        m_applied = ::geteuid() != 0 || setOverride(false);
    }
    ~UnreadableFile() {
        if (::geteuid() == 0) setOverride(true);
        QFile::setPermissions(m_path, m_mode);
    }
    UnreadableFile(UnreadableFile const&) = delete;
    UnreadableFile& operator=(UnreadableFile const&) = delete;

    // Whether the file cannot be read now (else the test has no such file to show).
    bool applied() const { return m_applied && !QFile(m_path).open(QIODevice::ReadOnly); }

private:
    static bool setOverride(bool on) {
#if defined(__linux__)
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0) return false;
        const unsigned mask = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
        data[0].effective = on ? data[0].effective | (data[0].permitted & mask) : data[0].effective & ~mask;
        return ::syscall(SYS_capset, &header, data) == 0;
#else
        (void)on;
        return false;
#endif
    }

    QString m_path;
    QFileDevice::Permissions m_mode;
    bool m_applied = false;
};

}  // namespace cvtest
