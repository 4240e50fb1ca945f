#pragma once

#include <QtGlobal>

// Finding and closing the server side of loopback connections. cpp-httplib does not hand its
// sockets to handlers, so a connection is found by its ports among the process's descriptors.
namespace DevConnections {

// The descriptor of the accepted connection whose local port is serverPort and whose peer
// port is peerPort, or -1.
int find(quint16 serverPort, int peerPort);
// Cuts the connection, shutting it down in both directions; httplib's own writes then fail
// and it closes the socket itself. With sendHead, the head of a reply whose body never comes
// goes out first, so that a client that silently resends a request whose connection closed
// before any reply byte (QNetworkAccessManager does) reports the failure instead.
void cut(quint16 serverPort, int peerPort, bool sendHead);
// Shuts down every accepted connection of the server (used when stopping, so that idle
// keep-alive connections do not hold the worker threads).
void shutdownAll(quint16 serverPort);
// True when the peer has closed the connection (or it failed).
bool peerClosed(int fd);

} // namespace DevConnections
