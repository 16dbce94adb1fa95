/*
 * import.js: 导入 on an administration list, on jQuery 1.7.2, common.js and read-excel-file
 * (global readXlsxFile). The page reads the chosen file itself: an .xlsx's first sheet, or a CSV
 * in UTF-8 or, when it is not valid UTF-8, in GBK (what spreadsheets in China save). It posts the
 * rows as JSON, a cell that the workbook stored as a number as a JSON number, so that the server,
 * which checks everything again, can give a staff number its lost leading zeros. The server's
 * preview is shown in #div_import; 确认导入 posts the same rows again to be written.
 */
(function ($) {
  'use strict';

  var kMaxFileBytes = 10 * 1024 * 1024;
  var kMaxRows = 20000;
  var kTooLarge = '文件超过10MB，请分成几个文件导入';
  var kTooManyRows = '文件超过' + kMaxRows + '行，请分成几个文件导入';
  var kWrongType = '只能导入CSV文件（UTF-8或GBK编码）或.xlsx文件';
  var kUnreadable = '无法读取该文件';

  // A CSV record per row, each field a string (RFC 4180: quotes, doubled quotes, line breaks in
  // quotes; CR LF or LF between records).
  function parseCsv(text) {
    var rows = [];
    var row = [];
    var field = '';
    var quoted = false;
    var i = 0;
    var n = text.length;
    while (i < n) {
      var c = text.charAt(i);
      if (quoted) {
        if (c === '"') {
          if (text.charAt(i + 1) === '"') {
            field += '"';
            i += 2;
            continue;
          }
          quoted = false;
        } else {
          field += c;
        }
        i += 1;
        continue;
      }
      if (c === '"') {
        quoted = true;
      } else if (c === ',') {
        row.push(field);
        field = '';
      } else if (c === '\r' || c === '\n') {
        row.push(field);
        rows.push(row);
        row = [];
        field = '';
        if (c === '\r' && text.charAt(i + 1) === '\n') {
          i += 1;
        }
      } else {
        field += c;
      }
      i += 1;
    }
    if (field !== '' || row.length > 0) {
      row.push(field);
      rows.push(row);
    }
    return rows;
  }

  function decodeText(buffer) {
    try {
      return new TextDecoder('utf-8', { fatal: true }).decode(buffer);
    } catch (e) {
      return new TextDecoder('gbk').decode(buffer);
    }
  }

  function pad2(number) {
    return (number < 10 ? '0' : '') + number;
  }

  // A workbook cell as the server takes it: text, a number for a numeric cell, a date as the
  // day it names.
  function xlsxCell(value) {
    if (value === null || value === undefined) {
      return '';
    }
    if (value instanceof Date) {
      return value.getUTCFullYear() + '-' + pad2(value.getUTCMonth() + 1) + '-' +
          pad2(value.getUTCDate());
    }
    if (typeof value === 'object' && typeof value.numeric === 'string') {
      var number = Number(value.numeric);
      return isFinite(number) ? number : value.numeric;
    }
    return value;
  }

  function readXlsx(file) {
    // parseNumber keeps the number's own digits until the cell is turned into JSON.
    return readXlsxFile(file, {
      parseNumber: function (text) {
        return { numeric: text };
      }
    }).then(function (result) {
      var data = result.length && !Array.isArray(result[0]) ? result[0].data : result;
      return $.map(data, function (row) {
        return [$.map(row, function (value) {
          return [xlsxCell(value)];
        })];
      });
    });
  }

  function readCsv(file) {
    return file.arrayBuffer().then(function (buffer) {
      return parseCsv(decodeText(buffer));
    });
  }

  function isBlank(row) {
    for (var i = 0; i < row.length; i += 1) {
      if (String(row[i]).replace(/^\s+|\s+$/g, '') !== '') {
        return false;
      }
    }
    return true;
  }

  // The rows of `file`, or a rejection with the text to show.
  function readRows(file) {
    var name = file.name.toLowerCase();
    var read;
    if (file.size > kMaxFileBytes) {
      return Promise.reject(kTooLarge);
    }
    if (/\.xlsx$/.test(name)) {
      read = readXlsx(file);
    } else if (/\.csv$/.test(name)) {
      read = readCsv(file);
    } else {
      return Promise.reject(kWrongType);
    }
    return read.then(function (rows) {
      while (rows.length > 0 && isBlank(rows[rows.length - 1])) {
        rows.pop();
      }
      if (rows.length - 1 > kMaxRows) {
        throw kTooManyRows;
      }
      return rows;
    }, function (error) {
      console.log('reading ' + file.name + ' failed: ' + error);
      throw kUnreadable;
    });
  }

  // Posts the rows for `step` ("preview" or "apply"); resolves with a "success" reply. Other
  // replies are answered here (an alert, the re-login box) and reject with nothing.
  function post(url, step, rows) {
    var form = new FormData();
    form.append('step', step);
    form.append('rows', new Blob([JSON.stringify(rows)], { type: 'application/json' }), 'rows.json');
    return fetch(url, { method: 'POST', body: form, credentials: 'same-origin' })
      .then(function (response) {
        if (response.status === 413) {
          throw kTooLarge;
        }
        if (response.status !== 200) {
          throw '网络通信故障！';
        }
        return response.json();
      })
      .then(function (reply) {
        if (reply.result === 'success') {
          return reply;
        }
        if (reply.result === 'timeout') {
          window.showlogin();
          throw null;
        }
        throw reply.alert || '网络通信故障！';
      }, function (error) {
        throw typeof error === 'string' ? error : '网络通信故障！';
      });
  }

  function counts(reply) {
    return '新增 ' + reply.added + ' 行，修改 ' + reply.changed + ' 行，不变 ' + reply.unchanged +
        ' 行，不能导入 ' + reply.refused + ' 行';
  }

  function listRows($body, rows, outcome) {
    $.each(rows, function (i, row) {
      var $tr = $('<tr>');
      $('<td>').text(row.line).appendTo($tr);
      $('<td>').text(row.cid).appendTo($tr);
      $('<td>').text(row.name).appendTo($tr);
      $('<td>').text(row.reason || outcome).appendTo($tr);
      if (row.reason) {
        $tr.addClass('import-refused');
      }
      $tr.appendTo($body);
    });
  }

  $(function () {
    var $box = $('#div_import');
    if ($box.length === 0) {
      return;
    }
    var url = $box.attr('data-url');
    var $input = $('#file_import');
    var rows = null;

    function close() {
      rows = null;
      $box.hide();
      $('#btn_import').focus();
    }

    function showPreview(fileName, reply) {
      var $body = $('#import_rows tbody').empty();
      listRows($body, reply.refusals, '');
      listRows($body, reply.adds, '新增');
      listRows($body, reply.changes, '修改');
      $('#import_file').text(fileName);
      $('#import_summary').text(counts(reply));
      var listed = reply.refusals.length + reply.adds.length + reply.changes.length;
      $('#import_more').toggle(listed < reply.refused + reply.added + reply.changed);
      $('#btn_import_apply').prop('disabled', reply.added + reply.changed === 0);
      $box.show();
      $('#btn_import_apply').focus();
    }

    $('#btn_import').click(function () {
      $input.val('');
      $input[0].click();
    });

    $input.change(function () {
      var file = this.files && this.files[0];
      if (!file) {
        return;
      }
      close();
      readRows(file).then(function (read) {
        return post(url, 'preview', read).then(function (reply) {
          rows = read;
          showPreview(file.name, reply);
        });
      }).catch(function (error) {
        if (error) {
          recordbook.errorDialog(error);
        }
      });
    });

    $('#btn_import_cancel').click(close);

    $('#btn_import_apply').click(function () {
      if (!rows) {
        return;
      }
      $('#btn_import_apply').prop('disabled', true);
      post(url, 'apply', rows).then(function (reply) {
        close();
        recordbook.openDialog({ title: '导入完成', text: counts(reply), type: 'success' },
          function () {
            window.location.reload();
          });
      }).catch(function (error) {
        $('#btn_import_apply').prop('disabled', false);
        if (error) {
          recordbook.errorDialog(error);
        }
      });
    });
  });
})(jQuery);
