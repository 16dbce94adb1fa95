#!/usr/bin/env python3
"""Checks the zip's read-me as a Windows user gets it: UTF-8 with a byte-order mark, CR LF line
ends, and the facts a first start needs."""
import sys
import zipfile

raw = zipfile.ZipFile(sys.argv[1]).read('recordbook/readme.txt')
faults = []
if not raw.startswith(b'\xef\xbb\xbf'):
    faults.append('no byte-order mark')
lines = raw[3:].split(b'\n')
if lines[-1] != b'' or any(not line.endswith(b'\r') for line in lines[:-1]):
    faults.append('a line that does not end in CR LF')
text = raw[3:].decode('utf-8')
for needed in ['记录簿借还系统', '用户名 admin', 'http://localhost:8080/', 'webserver.ini',
               'adminpassword', 'log\\', 'error.log', '允许本程序接受网络连接', '--backup',
               '--headless', 'Ctrl-C']:
    if needed not in text:
        faults.append('does not say ' + needed)
for wrong in ['还没有控制窗口', '档案借阅管理', '先运行 recordbook.exe --init-db']:
    if wrong in text:
        faults.append('still says ' + wrong)
if faults:
    sys.exit('readme.txt: ' + '; '.join(faults))
