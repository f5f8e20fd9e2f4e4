function fillTable(id, rows, cells) {
  var body = document.getElementById(id);
  rows.forEach(function (row) {
    var tr = document.createElement('tr');
    cells(row).forEach(function (cell) {
      var td = document.createElement('td');
      td.innerHTML = cell;
      tr.appendChild(td);
    });
    body.appendChild(tr);
  });
  if (rows.length == 0) {
    var tr = document.createElement('tr');
    var td = document.createElement('td');
    td.textContent = '(none)';
    tr.appendChild(td);
    body.appendChild(tr);
  }
}
