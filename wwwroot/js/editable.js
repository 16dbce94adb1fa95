/*
 * editable.js: the inline table editor of the administration pages, on jQuery 1.7.2, SweetAlert
 * 1.1.3 and common.js. It knows no columns: the table #tb is its state. A data cell shows its
 * value as text followed by a hidden input (name = field, value = saved value); the cell of class
 * "operate" holds the row id in its input "id" and the four row buttons. The page sets urlPost
 * (its action service) and urlLogin (the re-login service) before the document is ready.
 * Values move between cells and inputs through the document model only, never as markup.
 *
 * A data cell of class "password" shows only whether a password is set. Edited, it becomes a
 * password input that stands for the current password until something is typed into it: sent
 * untouched it is left out of the request and the password is kept; typed, it gives the operator
 * that one-time password; emptied (or untouched where no password is set), it asks the server
 * for a new one-time password, which the reply carries and a dialog shows this once.
 *
 * A data cell of class "choice" holds one of the values that the blank row's list (a select of
 * the same name) offers: it shows that value's label, and edited it becomes a copy of that list.
 *
 * From the keyboard: 添加人员 puts the caret into the new row, Enter in a cell saves its row,
 * Escape cancels the edit (a new row goes away), and after a save the caret is back on 添加人员.
 */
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

  var kKeyEnter = 13;
  var kKeyEscape = 27;
  var kPasswordSet = '已设置';
  var kPasswordUnset = '未设置';
  var kPasswordOneTime = '一次性密码';
  // What an edited password input holds for a password that is set; never sent.
  var kKeptPassword = '********';

  var errorDialog = recordbook.errorDialog;
  var postJson = recordbook.postJson;

  function hiddenInput(name, value) {
    return $('<input type="hidden">').attr('name', name).val(value);
  }

  // The blank row's list of the values of field `name`, if it is a choice.
  function choiceList(name) {
    return $('#hide_tbody select').filter(function () {
      return this.name === name;
    }).first();
  }

  // What a cell shows for `value`: the label of a choice, else the value itself.
  function shownText(name, value) {
    var $option = choiceList(name).children('option').filter(function () {
      return this.value === value;
    });
    return $option.length ? $option.first().text() : value;
  }

  // The cell shows `value` as text, followed by the hidden input that carries it.
  function showValue($cell, name, value) {
    $cell.empty().append(document.createTextNode(shownText(name, value)), hiddenInput(name, value));
  }

  function dataCells($row) {
    return $row.children('td').not('.operate');
  }

  function textInputs($row) {
    return dataCells($row).find('input, select').not('[type=hidden]');
  }

  function idInput($cell) {
    return $cell.find('input[name=id]').first();
  }

  function operateCell($row) {
    return $row.children('td.operate');
  }

  // editing: save and cancel shown; otherwise edit and delete.
  function showButtons($cell, editing) {
    $cell.children('.btn_save, .btn_cancel').toggle(editing);
    $cell.children('.btn_edit, .btn_del').toggle(!editing);
  }

  // The saved value of a data cell (its first hidden input), by field name.
  function savedValue($row, name) {
    return dataCells($row).find('input[type=hidden][name=' + name + ']').first().val() || '';
  }

  // An untouched password input keeps the password: it is not sent.
  function keepsPassword(input) {
    return input.type === 'password' && !$(input).data('typed');
  }

  // What a password cell shows after a save of `input`.
  function passwordState(input, $cell) {
    if (keepsPassword(input)) {
      return $cell.find('input[type=hidden]').first().val() || kPasswordUnset;
    }
    return kPasswordOneTime;
  }

  function focusFirstCell($row) {
    textInputs($row).not(':disabled').first().focus();
  }

  function addRow() {
    var $first = $('#show_tbody > tr').first();
    // At most one unsaved row, always at the top.
    if (!$first.length || idInput($first).val() !== '') {
      $first = $('#hide_tbody > tr').first().clone().prependTo('#show_tbody');
    }
    focusFirstCell($first);
  }

  function editRow() {
    var $cell = $(this).closest('td');
    var $row = $cell.closest('tr');
    dataCells($row).each(function () {
      var $saved = $(this).find('input[type=hidden]').first();
      var name = $saved.attr('name');
      var value = $saved.val();
      var $input;
      if ($(this).hasClass('password')) {
        var isSet = value === kPasswordSet || value === kPasswordOneTime;
        // Without a password the row is saved with a new one-time password, touched or not.
        $input = $('<input type="password" class="input" autocomplete="new-password">').attr('name', name)
            .attr('placeholder', '留空保存：生成一次性密码').val(isSet ? kKeptPassword : '').data('typed', !isSet);
      } else if ($(this).hasClass('choice')) {
        $input = choiceList(name).clone().val(value);
      } else {
        $input = $('<input type="text" class="input">').attr('name', name).val(value);
      }
      $(this).empty().append(hiddenInput(name, value), $input);
    });
    showButtons($cell, true);
    focusFirstCell($row);
  }

  function cancelRow($row) {
    var $cell = operateCell($row);
    textInputs($row).each(function () {
      var $saved = $(this).parent().find('input[type=hidden]').first();
      showValue($(this).parent(), $saved.attr('name'), $saved.val());
    });
    showButtons($cell, false);
    $cell.children('.btn_edit').focus();
  }

  // The input of the field that a refusal names, if the row has one.
  function faultyInput($row, alert) {
    var text = String(alert || '');
    var name = /密码/.test(text) ? 'password' : /姓名/.test(text) ? 'name' : /员工号/.test(text) ? 'cid'
        : /角色/.test(text) ? 'role' : '';
    return name ? textInputs($row).filter('[name=' + name + ']').first() : $();
  }

  // One save of a row at a time: a second Enter before the reply would send the row twice.
  function saveRow($row) {
    if ($row.data('saving')) {
      return;
    }
    var $cell = operateCell($row);
    var $id = idInput($cell);
    var isNew = $id.val() === '';
    // Disabled inputs are sent too: a new operator's empty password.
    var fields = [{ name: 'action', value: isNew ? 'add' : 'edit' }, { name: 'id', value: $id.val() }];
    textInputs($row).each(function () {
      if (!keepsPassword(this)) {
        fields.push({ name: this.name, value: this.value });
      }
    });
    $row.data('saving', true);
    postJson(urlPost, fields, {
      always: function () {
        $row.data('saving', false);
      },
      success: function (reply) {
        textInputs($row).each(function () {
          var $dataCell = $(this).parent();
          var shown = $dataCell.hasClass('password') ? passwordState(this, $dataCell) : this.value;
          showValue($dataCell, this.name, shown);
        });
        if ($id.val() === '' && reply.autoid) {
          $id.val(reply.autoid);
        }
        showButtons($cell, false);
        $('#btn_add').focus();
        if (reply.password) {
          recordbook.openDialog({
            title: '一次性密码：' + reply.password,
            text: '请把这个一次性密码交给操作员，它只显示这一次。操作员用它第一次登录时，须设置自己的密码。',
            type: 'info'
          });
        }
      },
      // The row keeps what was typed; the caret waits in the cell the refusal names, where the
      // dialog puts it back when it closes.
      error: function (reply) {
        var $faulty = faultyInput($row, reply.alert);
        if ($faulty.length) {
          $faulty.focus().select();
        }
        errorDialog(reply.alert);
      }
    });
  }

  // The confirmation names the row, and stays open with a loader until the reply, so a second
  // delete cannot start; a refusal replaces it.
  function deleteRow() {
    var $cell = $(this).closest('td');
    var $row = $cell.closest('tr');
    var named = $.trim(savedValue($row, 'cid') + ' ' + savedValue($row, 'name'));
    recordbook.openDialog({
      title: named ? '确认删除 ' + named + '?' : '确认删除?',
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
        timeout: function () {
          swal.close();
          showlogin();
        }
      });
    });
  }

  function relogin() {
    postJson(urlLogin, $('#form_login').serializeArray(), {
      success: hidelogin,
      timeout: $.noop
    });
  }

  // Enter saves the row of the cell; Escape cancels its edit, or drops a row never saved.
  function cellKey(event) {
    if (recordbook.dialogOpen()) {
      return true;
    }
    var $row = $(this).closest('tr');
    if (event.keyCode === kKeyEnter) {
      saveRow($row);
      return false;
    }
    if (event.keyCode === kKeyEscape) {
      if (idInput(operateCell($row)).val() === '') {
        $row.remove();
        $('#btn_add').focus();
      } else {
        cancelRow($row);
      }
      return false;
    }
    return true;
  }

  $(function () {
    $('#btn_add').on('click', addRow);
    $('#tb')
      .on('click', '.btn_edit', editRow)
      .on('click', '.btn_cancel', function () {
        cancelRow($(this).closest('tr'));
      })
      .on('click', '.btn_save', function () {
        saveRow($(this).closest('tr'));
      })
      .on('click', '.btn_del', deleteRow)
      .on('keydown', 'td:not(.operate) input, td:not(.operate) select', cellKey)
      .on('input propertychange', 'input[type=password]', function () {
        $(this).data('typed', true);
      })
      .on('focus', 'input[type=password]', function () {
        this.select();
      });
    $('#btn_login').on('click', relogin);
  });
})(jQuery);
