#pragma once

#include <QObject>
#include <QString>
#include <memory>

// Publishes one "_quillora-link._tcp" service with Avahi (the stand-in phone's
// side of discovery). Avahi's callbacks arrive on the Qt event loop.
class ServicePublisher : public QObject {
    Q_OBJECT
public:
    ServicePublisher(QString name, quint16 port, QObject *parent = nullptr);
    ~ServicePublisher() override;
    // Starts publishing; emits established() once the name is registered,
    // failed() with Avahi's error text otherwise.
    void start();
    // Withdraws the service.
    void stop();
    QString name() const { return m_name; }

signals:
    void established();
    void failed(QString error);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    QString m_name;
    quint16 m_port;
};
