/*
 * editable.js: the inline table editor of the administration pages, on jQuery 1.7.2 and
 * SweetAlert 1.1.3. It knows no columns: the table #tb is its state. A data cell shows its value
 * as text followed by a hidden input (name = field, value = saved value); the cell of class
 * "operate" holds the row id in its input "id" and the four row buttons. The page sets urlPost
 * (its action service) and urlLogin (the re-login service) before the document is ready.
 * Values move between cells and inputs through the document model only, never as markup.
 */
if (!window.console) {
  window.console = { log: function () {} };
}

function showlogin() {
  $('#div_mask').fadeTo(100, 0.5);
  $('#div_login').fadeIn(300);
}

function hidelogin() {
  $('#div_mask').fadeOut(100);
  $('#div_login').fadeOut(300);
}

(function ($) {
  'use strict';

  var kRequestTimeoutMs = 5000;

  function errorDialog(text) {
    swal({ title: '错误', text: text, type: 'error' });
  }

  function networkFailure() {
    errorDialog('网络通信故障！');
  }

  // Posts `fields` ([{name, value}], sent in this order) and calls handlers[reply.result](reply).
  // Anything but a JSON object with status 200 is a transport failure: jQuery 1.7.2 hands an
  // empty body to success as null.
  function postJson(url, fields, handlers) {
    $.ajax({
      type: 'POST',
      url: url,
      data: $.param(fields),
      dataType: 'json',
      timeout: kRequestTimeoutMs,
      success: function (reply, textStatus, xhr) {
        if (xhr.status !== 200 || !reply || typeof reply !== 'object') {
          console.log('unusable reply from ' + url + ': ' + xhr.status);
          handlers.failure();
          return;
        }
        var handler = handlers[reply.result];
        if (handler) {
          handler(reply);
        }
      },
      error: function (xhr, textStatus) {
        console.log('request to ' + url + ' failed: ' + textStatus);
        handlers.failure();
      }
    });
  }

  function hiddenInput(name, value) {
    return $('<input type="hidden">').attr('name', name).val(value);
  }

  // The cell shows `value` as text, followed by the hidden input that carries it.
  function showValue($cell, name, value) {
    $cell.empty().append(document.createTextNode(value), hiddenInput(name, value));
  }

  function dataCells($row) {
    return $row.children('td').not('.operate');
  }

  function textInputs($row) {
    return dataCells($row).find('input[type=text]');
  }

  function idInput($cell) {
    return $cell.find('input[name=id]').first();
  }

  // editing: save and cancel shown; otherwise edit and delete.
  function showButtons($cell, editing) {
    $cell.children('.btn_save, .btn_cancel').toggle(editing);
    $cell.children('.btn_edit, .btn_del').toggle(!editing);
  }

  function addRow() {
    var $first = $('#show_tbody > tr').first();
    // At most one unsaved row, always at the top.
    if ($first.length && idInput($first).val() === '') {
      return;
    }
    $('#hide_tbody > tr').first().clone().prependTo('#show_tbody');
  }

  function editRow() {
    var $cell = $(this).closest('td');
    var $row = $cell.closest('tr');
    dataCells($row).each(function () {
      var $saved = $(this).find('input[type=hidden]').first();
      var name = $saved.attr('name');
      var value = $saved.val();
      var $text = $('<input type="text" class="input">').attr('name', name).val(value);
      $(this).empty().append(hiddenInput(name, value), $text);
    });
    showButtons($cell, true);
  }

  function cancelRow() {
    var $cell = $(this).closest('td');
    var $row = $cell.closest('tr');
    textInputs($row).each(function () {
      var $saved = $(this).parent().find('input[type=hidden]').first();
      showValue($(this).parent(), $saved.attr('name'), $saved.val());
    });
    showButtons($cell, false);
  }

  function saveRow() {
    var $cell = $(this).closest('td');
    var $row = $cell.closest('tr');
    var $id = idInput($cell);
    var isNew = $id.val() === '';
    // Disabled inputs are sent too: a new operator's empty password.
    var fields = [{ name: 'action', value: isNew ? 'add' : 'edit' }, { name: 'id', value: $id.val() }];
    textInputs($row).each(function () {
      fields.push({ name: this.name, value: this.value });
    });
    postJson(urlPost, fields, {
      success: function (reply) {
        textInputs($row).each(function () {
          showValue($(this).parent(), this.name, this.value);
        });
        if ($id.val() === '' && reply.autoid) {
          $id.val(reply.autoid);
        }
        showButtons($cell, false);
      },
      error: function (reply) {
        errorDialog(reply.alert);
      },
      timeout: showlogin,
      failure: networkFailure
    });
  }

  // The confirmation stays open with a loader until the reply, so a second delete cannot start.
  function deleteRow() {
    var $cell = $(this).closest('td');
    var $row = $cell.closest('tr');
    swal({
      title: '确认删除?',
      text: '删除的记录无法被恢复!',
      type: 'warning',
      showCancelButton: true,
      confirmButtonColor: '#DD6B55',
      confirmButtonText: '确认删除',
      cancelButtonText: '取消操作',
      closeOnConfirm: false,
      showLoaderOnConfirm: true
    }, function (isConfirm) {
      if (!isConfirm) {
        return;
      }
      var id = idInput($cell).val();
      if (id === '') {
        // Never saved: nothing to tell the server.
        swal.close();
        $row.remove();
        return;
      }
      postJson(urlPost, [{ name: 'action', value: 'del' }, { name: 'id', value: id }], {
        success: function () {
          swal.close();
          $row.remove();
        },
        error: function (reply) {
          errorDialog(reply.alert);
        },
        timeout: function () {
          swal.close();
          showlogin();
        },
        failure: networkFailure
      });
    });
  }

  function relogin() {
    postJson(urlLogin, $('#form_login').serializeArray(), {
      success: hidelogin,
      error: function (reply) {
        errorDialog(reply.alert);
      },
      failure: networkFailure
    });
  }

  $(function () {
    $('#btn_add').on('click', addRow);
    $('#tb')
      .on('click', '.btn_edit', editRow)
      .on('click', '.btn_cancel', cancelRow)
      .on('click', '.btn_save', saveRow)
      .on('click', '.btn_del', deleteRow);
    $('#btn_login').on('click', relogin);
  });
})(jQuery);
