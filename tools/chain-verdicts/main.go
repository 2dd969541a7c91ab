// chain-verdicts: how a Go TLS client (crypto/tls over crypto/x509) judges
// server certificate chains, the verdicts the unit tests compare ours with.
//
//	chain-verdicts DIR
//
// Each subdirectory of DIR is one case:
//
//	roots.pem  the client's root bundle, loaded as Go loads SSL_CERT_FILE
//	           (blocks that do not parse are skipped)
//	chain.pem  the certificates the server sends, its own first
//	name       the server name the client asks for (a DNS name or an IP address)
//	time       the verification time, in seconds since 1970
//
// One line per case, in name order: the case's name, a tab, and "ok" or why
// the client refuses the chain. Standard library only.
package main

import (
	"crypto/ecdsa"
	"crypto/ed25519"
	"crypto/rsa"
	"crypto/x509"
	"encoding/pem"
	"errors"
	"fmt"
	"os"
	"path/filepath"
	"sort"
	"strconv"
	"strings"
	"time"
)

// verdict is what a crypto/tls client does with the server's certificates
// once they have arrived: parse every one, verify the first against the roots
// with the others as intermediates, the server name and the time, and accept
// only the public key types it can use.
func verdict(dir string) (string, error) {
	read := func(name string) ([]byte, error) { return os.ReadFile(filepath.Join(dir, name)) }
	rootsPEM, err := read("roots.pem")
	if err != nil {
		return "", err
	}
	chainPEM, err := read("chain.pem")
	if err != nil {
		return "", err
	}
	name, err := read("name")
	if err != nil {
		return "", err
	}
	timeText, err := read("time")
	if err != nil {
		return "", err
	}
	seconds, err := strconv.ParseInt(strings.TrimSpace(string(timeText)), 10, 64)
	if err != nil {
		return "", err
	}

	roots := x509.NewCertPool()
	roots.AppendCertsFromPEM(rootsPEM)
	var certs []*x509.Certificate
	for rest := chainPEM; ; {
		var block *pem.Block
		block, rest = pem.Decode(rest)
		if block == nil {
			break
		}
		cert, err := x509.ParseCertificate(block.Bytes)
		if err != nil {
			return "tls: failed to parse certificate from server: " + err.Error(), nil
		}
		certs = append(certs, cert)
	}
	if len(certs) == 0 {
		return "", errors.New("no certificate in chain.pem")
	}
	opts := x509.VerifyOptions{
		Roots:         roots,
		CurrentTime:   time.Unix(seconds, 0),
		DNSName:       strings.TrimSpace(string(name)),
		Intermediates: x509.NewCertPool(),
	}
	for _, cert := range certs[1:] {
		opts.Intermediates.AddCert(cert)
	}
	if _, err := certs[0].Verify(opts); err != nil {
		return err.Error(), nil
	}
	switch certs[0].PublicKey.(type) {
	case *rsa.PublicKey, *ecdsa.PublicKey, ed25519.PublicKey:
	default:
		return fmt.Sprintf("tls: server's certificate contains an unsupported type of public key: %T", certs[0].PublicKey), nil
	}
	return "ok", nil
}

func main() {
	if len(os.Args) != 2 {
		fmt.Fprintln(os.Stderr, "usage: chain-verdicts DIR")
		os.Exit(2)
	}
	entries, err := os.ReadDir(os.Args[1])
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	var names []string
	for _, e := range entries {
		if e.IsDir() {
			names = append(names, e.Name())
		}
	}
	sort.Strings(names)
	for _, n := range names {
		v, err := verdict(filepath.Join(os.Args[1], n))
		if err != nil {
			fmt.Fprintf(os.Stderr, "%s: %v\n", n, err)
			os.Exit(1)
		}
		fmt.Printf("%s\t%s\n", n, strings.ReplaceAll(v, "\n", " "))
	}
}
